#include "text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace upcheat {
namespace {

using namespace std::string_literals;

std::vector<std::string> ReadAllLines(TextReader& reader) {
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(line)) lines.emplace_back(line);
  return lines;
}

TEST(TextReaderTest, AppliesReadingRulesAcrossBlockBoundaries) {
  static const struct {
    std::string raw;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n", {"a\n", "b\n"}},
      {"a\rb\n", {"ab\n"}},    // a lone CR vanishes
      {"a\r\r\n", {"a\r\n"}},  // the second CR is kept
      {"\r\r\r\n", {"\r\n"}},
      {"a\r", {"a"}},      // CR at the very end
      {"a\n\r", {"a\n"}},  // which gives no line of its own
      {"a\n\r\x1a", {"a\n"}},
      {"last", {"last"}},  // no LF at the end
      {"", {}},
      {"\n\r\n", {"\n", "\n"}},
      {"a\x1a"
       "b\n",
       {"a"}},  // Ctrl-Z ends the input
      {"a\r\x1a"
       "b",
       {"a"}},  // also right after a CR
      {"x\n\x1a\n", {"x\n"}},
      {"a\0b\n\0\n"s, {"a\0b\n"s, "\0\n"s}},  // NUL is an ordinary byte
  };
  for (const auto& c : cases) {
    for (size_t piece : {1u, 2u, 3u, 4096u}) {
      for (size_t block : {1u, 2u, 5u, 4096u}) {
        FakeSource source(c.raw, piece);
        TextReader reader(source, block);
        EXPECT_EQ(ReadAllLines(reader), c.lines)
            << "raw " << testing::PrintToString(c.raw) << " piece " << piece << " block "
            << block;
        EXPECT_FALSE(reader.failed());
      }
    }
  }
}

TEST(TextReaderTest, LongLineIsOneLine) {
  std::string long_line(1 << 20, 'x');
  FakeSource source(";" + long_line + "\r\n;next\r\n", 1000);
  TextReader reader(source, 4096);
  EXPECT_EQ(ReadAllLines(reader),
            (std::vector<std::string>{";" + long_line + "\n", ";next\n"}));
}

TEST(TextReaderTest, ReadErrorEndsInputAndIsReported) {
  FakeSource source("one\ntwo\nthree", 4);
  source.FailAt(8);
  TextReader reader(source, 4);
  EXPECT_EQ(ReadAllLines(reader), (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_TRUE(reader.failed());
}

// Once the source has said the input ended (a terminal after Ctrl-D), it
// is not read again, for a line or for a character.
TEST(TextReaderTest, NothingIsReadAfterTheEnd) {
  FakeSource source("a\nbc\n");
  source.EndOnceAt(3);
  TextReader reader(source);
  EXPECT_EQ(ReadAllLines(reader), (std::vector<std::string>{"a\n", "b"}));
  EXPECT_EQ(reader.ReadChar(), -1);
  std::string_view line;
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(source.consumed(), 3u);
}

// Characters taken between lines are not seen again by the next line.
TEST(TextReaderTest, ReadCharAndReadLineTakeTurns) {
  FakeSource source("a\nbc\r\nd\x1a\ne\n");
  TextReader reader(source);
  std::string_view line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "a\n");
  for (int expected : {'b', 'c', '\n'}) EXPECT_EQ(reader.ReadChar(), expected);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "d");
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.ReadChar(), -1);
}

TEST(TextReaderTest, ReadCharTakesOnlyWhatItNeeds) {
  static const struct {
    std::string raw;
    int first;
    size_t consumed;
  } cases[] = {
      {"yes\n", 'y', 1},  {"\ry", 'y', 2}, {"\r\n", '\n', 2}, {"\x1ay", -1, 1},
      {"\r\x1ay", -1, 2}, {"", -1, 0},     {"\r", -1, 1},
  };
  for (const auto& c : cases) {
    FakeSource source(c.raw);
    TextReader reader(source, 1);
    EXPECT_EQ(reader.ReadChar(), c.first) << testing::PrintToString(c.raw);
    EXPECT_EQ(source.consumed(), c.consumed) << testing::PrintToString(c.raw);
  }
}

TEST(TextWriterTest, TurnsEveryLineFeedIntoCrLf) {
  static const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\nb", "a\r\nb"},   {"\n\n", "\r\n\r\n"},
      {"a\r\n", "a\r\r\n"},  // an existing CR is kept as it is
      {"no end", "no end"}, {"nul\0\n"s, "nul\0\r\n"s},
  };
  for (const auto& c : cases) {
    FakeSink sink;
    TextWriter writer(sink, 3);
    writer.Write(c.text);
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(sink.text(), c.written);
  }
}

// A line as the reader gives it keeps its line end at any length, also one
// longer than a block, which goes out without being held whole.
TEST(TextWriterTest, WriteLineKeepsTheLineEndAtAnyLength) {
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{100}}) {
    for (bool has_end : {true, false}) {
      std::string text(length, 'x');
      FakeSink sink;
      TextWriter writer(sink, 8);
      writer.WriteLine(PaddedLine(text + (has_end ? "\n" : "")).view());
      writer.WriteLine(PaddedLine("next\n").view());
      EXPECT_TRUE(writer.Flush());
      EXPECT_EQ(sink.text(), text + (has_end ? "\r\n" : "") + "next\r\n")
          << length << " " << has_end;
    }
  }
}

TEST(TextWriterTest, WritesInBlocksOrInOnePiece) {
  FakeSink blocks;
  TextWriter block_writer(blocks, 4);
  block_writer.Write("abcdefghij");
  EXPECT_EQ(blocks.writes, (std::vector<std::string>{"abcd", "efgh"}));
  block_writer.Flush();
  EXPECT_EQ(blocks.writes.back(), "ij");

  // Lines built in place go out the same way, never held past a block.
  FakeSink lines;
  TextWriter line_writer(lines, 8);
  for (int i = 0; i < 4; ++i) line_writer.WriteLine(PaddedLine("abc\n").view());
  EXPECT_EQ(lines.writes, (std::vector<std::string>{"abc\r\nabc\r\n"}));
  line_writer.Flush();
  EXPECT_EQ(lines.writes.back(), "abc\r\nabc\r\n");

  FakeSink whole;
  TextWriter message_writer(whole, 0);
  std::string big(10000, 'm');
  message_writer.Write("head\n");
  message_writer.Write(big);
  EXPECT_TRUE(whole.writes.empty());
  message_writer.Flush();
  EXPECT_EQ(whole.writes, (std::vector<std::string>{"head\r\n" + big}));
}

// Reports never straddle two writes: a block that one would overflow goes
// out first. With a block size of 0 each report goes out at once.
TEST(TextWriterTest, ReportsGoOutWholeInBlocksOrAtOnce) {
  const std::string head = "H:\n";
  const std::string report = "H:\r\nline\r\n\r\n\r\n";  // 14 bytes
  static const struct {
    size_t block;
    std::vector<std::string> writes;  // after three reports and a flush
  } cases[] = {
      {0, {report, report, report}},
      {17, {report, report, report}},
      // two reports, a byte more than the block
      {27, {report, report, report}},
      {40, {report + report, report}},
      {4096, {report + report + report}},
  };
  for (const auto& c : cases) {
    FakeSink sink;
    TextWriter errors(sink, c.block);
    for (int i = 0; i < 3; ++i) errors.WriteReport(head, PaddedLine("line\n").view());
    EXPECT_TRUE(errors.Flush());
    EXPECT_EQ(sink.writes, c.writes) << "block " << c.block;
  }
}

// A report of a long line is one write of three parts, the line among them
// as the caller holds it, after the reports waiting; it never fills the
// writer's buffer.
TEST(TextWriterTest, LongReportIsWrittenFromWhereTheLineLies) {
  for (size_t block : {size_t{0}, size_t{4096}}) {
    for (bool has_end : {true, false}) {
      PaddedLine line(std::string(kLongLine + 1, 'x') + (has_end ? "\n" : ""));
      FakeSink sink;
      TextWriter errors(sink, block);
      errors.WriteReport("H:\n", PaddedLine("short\n").view());
      errors.WriteReport("H:\n", line.view());
      EXPECT_TRUE(errors.Flush());
      std::string tail = has_end ? "\r\n\r\n\r\n" : "\r\n\r\n";
      EXPECT_EQ(sink.writes, (std::vector<std::string>{
                                 "H:\r\nshort\r\n\r\n\r\n",
                                 "H:\r\n" + std::string(kLongLine + 1, 'x') + tail}));
      ASSERT_EQ(sink.gathered.size(), 1u);
      ASSERT_EQ(sink.gathered[0].size(), 3u);
      EXPECT_EQ(sink.gathered[0][1].data(), line.view().data());
    }
  }
}

TEST(TextWriterTest, FailureIsSticky) {
  FakeSink sink;
  sink.FailAfterWrites(1);
  TextWriter writer(sink, 2);
  writer.Write("abcdef");
  EXPECT_TRUE(writer.failed());
  writer.Write("more");
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(sink.text(), "ab");
}

}  // namespace
}  // namespace upcheat
