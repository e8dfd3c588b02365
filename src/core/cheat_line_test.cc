#include "cheat_line.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace upcheat {
namespace {

using namespace std::string_literals;

TEST(ScanIntegerTest, FollowsFormattedScanRules) {
  const int kNone = 12345;  // left alone when there is no digit
  static const struct {
    std::string field;
    int base;
    int32_t value;
  } cases[] = {
      {"42", 10, 42},
      {" \t\n\v\f\r7", 10, 7},
      {"+7", 10, 7},
      {"-1", 10, -1},
      {"12ab", 10, 12},
      {"0x5", 10, 0},  // a decimal field stops at the x
      {"0x7F", 16, 0x7F},
      {"0X7f", 16, 0x7F},
      {"7fz", 16, 0x7F},
      {"-0x10", 16, -16},
      {"0C", 16, 0x0C},
      {"0", 16, 0},
      {"0x", 16, 0},  // no hexadecimal digit after the prefix
      {"0xg", 16, 0},
      {"5\0"
       "6"s,
       10, 5},
      {"4294967297", 10, 1},  // low 32 bits of the exact value
      {"2147483648", 10, INT32_MIN},
      {"99999999999999999999", 10, 1661992959},
      {"123456789ABCDEF", 16, static_cast<int32_t>(0x89ABCDEF)},
      {"", 10, kNone},
      {"-", 10, kNone},
      {"+ 5", 10, kNone},
      {"x7F", 16, kNone},
      {"G", 16, kNone},
  };
  for (const auto& c : cases) {
    int32_t value = kNone;
    bool found = ScanInteger(c.field, c.base, value);
    EXPECT_EQ(value, c.value) << testing::PrintToString(c.field);
    EXPECT_EQ(found, c.value != kNone) << testing::PrintToString(c.field);
  }
}

// Parses and writes one line on a fresh record, as the line loop does
// without the type translation in between.
std::string ParseAndWrite(const std::string& line, CheatRecord& cheat) {
  std::string_view addressText;
  PaddedLine padded(line);
  if (!ParseCheatLine(padded.view(), cheat, addressText)) return "(short)";
  FakeSink sink;
  TextWriter writer(sink);
  WriteCheatLine(writer, cheat, addressText);
  writer.Flush();
  return sink.text();
}

// The room a new line is built in counts every text of it: long texts
// written at the very end of a writer's buffer (of 4096 bytes for a writer
// that keeps everything) stay inside it (AddressSanitizer sees an overrun).
TEST(CheatLineTest, LongFieldsFitTheRoomTheLineTakes) {
  const std::string name(300, 'n'), address(300, 'A'), text(300, 'd');
  for (size_t before : {size_t{3000}, size_t{3900}, size_t{4000}, size_t{4095}}) {
    FakeSink sink;
    TextWriter writer(sink, 0);
    writer.Write(std::string(before, ';'));
    PaddedLine padded(name + ":0:" + address + ":7F:0:" + text + ":" + text + "\n");
    CheatRecord cheat;
    std::string_view addressText;
    ASSERT_TRUE(ParseCheatLine(padded.view(), cheat, addressText));
    WriteCheatLine(writer, cheat, addressText);
    writer.Flush();
    EXPECT_EQ(sink.text(), std::string(before, ';') + ":" + name + ":00000000:" +
                               address + ":7F:FFFFFFFF:" + text + ":" + text + "\r\n")
        << before;
  }
}

TEST(CheatLineTest, ParsesAndWritesOneLine) {
  static const struct {
    std::string line;
    std::string written;
  } cases[] = {
      {"g1:0:4E0:7F:0:Lives\n", ":g1:00000000:4E0:7F:FFFFFFFF:Lives\r\n"},
      {"g1:0:4E0:7F:0:Lives:note\n", ":g1:00000000:4E0:7F:FFFFFFFF:Lives:note\r\n"},
      {"g1:0:4E0:7F:0:Lives:\n", ":g1:00000000:4E0:7F:FFFFFFFF:Lives\r\n"},
      {"g1:0:4E0:7F:0:Lives: \n", ":g1:00000000:4E0:7F:FFFFFFFF:Lives: \r\n"},
      {"g1:0:4E0:7F:0:Lives:c7:c8:c9\n", ":g1:00000000:4E0:7F:FFFFFFFF:Lives:c7\r\n"},
      {"::g1::0:4E0::7F:0::Lives\n", ":g1:00000000:4E0:7F:FFFFFFFF:Lives\r\n"},
      {"g1:0:4E0:7F:0:\n", ":g1:00000000:4E0:7F:FFFFFFFF:\r\n"},
      {"g1:0:4E0:7F:0:Lives", ":g1:00000000:4E0:7F:FFFFFFFF:Lives\r\n"},
      {"g1:0:4E0:7F:0:Lives:note", ":g1:00000000:4E0:7F:FFFFFFFF:Lives:note\r\n"},
      {"g1:0:00ff3a:0x7F:0:x\n", ":g1:00000000:00ff3a:7F:FFFFFFFF:x\r\n"},
      {"g1:0:1:123:0:x\n", ":g1:00000000:1:123:FFFFFFFF:x\r\n"},
      {"g1:0:1:5:0:x\n", ":g1:00000000:1:05:FFFFFFFF:x\r\n"},
      {"g1:0:1:-1:0:x\n", ":g1:00000000:1:FFFFFFFF:FFFFFFFF:x\r\n"},
      {"g1:0:1:2:21:x\r\n", ":g1:00000015:1:02:FFFFFFFF:x\r\r\n"},
      {"a\0b:0:1:2:0:d\0e\n"s, ":a\0b:00000000:1:02:FFFFFFFF:d\0e\r\n"s},
      // An empty address moves the later fields one place to the left.
      {"g1:0::7F:0:Lives:note\n", ":g1:00000000:7F:00:FFFFFFFF:note\r\n"},
      // Lines of 63 and 64 bytes, on either side of the one-mask split.
      {"g1:0:4E0:7F:0:" + std::string(48, 'd') + "\n",
       ":g1:00000000:4E0:7F:FFFFFFFF:" + std::string(48, 'd') + "\r\n"},
      {"g1:0:4E0:7F:0:" + std::string(49, 'd') + "\n",
       ":g1:00000000:4E0:7F:FFFFFFFF:" + std::string(49, 'd') + "\r\n"},
      {"g1:0:4E0:7F:0:" + std::string(47, 'd') + ":\n",
       ":g1:00000000:4E0:7F:FFFFFFFF:" + std::string(47, 'd') + "\r\n"},
  };
  for (const auto& c : cases) {
    CheatRecord cheat;
    EXPECT_EQ(ParseAndWrite(c.line, cheat), c.written) << testing::PrintToString(c.line);
  }
}

TEST(CheatLineTest, LongFieldsAreKeptWhole) {
  std::string name(3000, 'n'), address(100, 'a'), text(5000, 'd');
  CheatRecord cheat;
  EXPECT_EQ(
      ParseAndWrite(name + ":0:" + address + ":1:0:" + text + ":" + text + "\n", cheat),
      ":" + name + ":00000000:" + address + ":01:FFFFFFFF:" + text + ":" + text + "\r\n");
}

TEST(CheatLineTest, FieldWithoutNumberKeepsPreviousValue) {
  CheatRecord cheat;
  ParseAndWrite("g:3:1:7F:998:first\n", cheat);
  EXPECT_EQ(ParseAndWrite("g:x:1: :-:second\n", cheat),
            ":g:000003E6:1:7F:FFFFFFFF:second\r\n");
  EXPECT_EQ(cheat.cpu, 3);
  EXPECT_EQ(cheat.data, 0x7F);
}

TEST(CheatLineTest, FewerThanSixFieldsLeavesRecordAlone) {
  for (std::string line :
       {"word\n", "g1:0:4E0:7F:0", "g1:0:4E0:7F:0:", "a:b:c:d::e\n", " \n"}) {
    CheatRecord cheat;
    cheat.cpu = 9;
    std::string_view addressText = "kept";
    EXPECT_FALSE(ParseCheatLine(PaddedLine(line).view(), cheat, addressText)) << line;
    EXPECT_EQ(cheat.cpu, 9);
    EXPECT_EQ(addressText, "kept");
    EXPECT_TRUE(cheat.name.empty());
  }
}

}  // namespace
}  // namespace upcheat
