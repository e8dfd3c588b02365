#include "line_loop.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "test_support.h"

namespace upcheat {
namespace {

using namespace std::string_literals;

// The block in which the program's redirected reports wait.
const size_t kReportBlock = 64 * 1024;

struct LoopRun {
  LoopResult result;
  std::string output;
  std::string errors;
  uint64_t lines;
};

// Runs the loop, and the loop that waits for its input (LineConverter)
// on the same input handed in pieces of several sizes with a wait before
// each: all must give the same.
LoopRun Loop(const std::string& input) {
  FakeSource source(input, 7);
  TextReader reader(source, 16);
  FakeSink output_sink, error_sink;
  TextWriter output(output_sink, 32);
  TextWriter errors(error_sink, 0);
  LoopResult result = ConvertLines(reader, output, errors);
  output.Flush();
  LoopRun run = {result, output_sink.text(), error_sink.text(), 0};
  for (size_t piece : {size_t{1}, size_t{5}, size_t{64}}) {
    FakeSource pieces(input, piece);
    pieces.PauseBeforeEachPiece();
    TextReader piece_reader(pieces, 16);
    FakeSink piece_output_sink, piece_error_sink;
    TextWriter piece_output(piece_output_sink, 32);
    TextWriter piece_errors(piece_error_sink, 0);
    LineConverter converter(piece_reader, piece_output, piece_errors);
    size_t waits = 0;
    while ((result = converter.Run()) == LoopResult::kWaiting) ++waits;
    piece_output.Flush();
    EXPECT_EQ(result, run.result);
    EXPECT_EQ(piece_output_sink.text(), run.output) << "pieces of " << piece;
    EXPECT_EQ(piece_error_sink.text(), run.errors) << "pieces of " << piece;
    EXPECT_GT(waits, 0u);
    run.lines = converter.lines();
  }
  return run;
}

TEST(ConvertLinesTest, PassesThroughCommentsEmptyAndNewFormatLines) {
  std::string input = ";comment\r\n\r\n:g:00000000:1:02:FFFFFFFF:d\r\n;tail\x1a;gone";
  LoopRun run = Loop(input);
  EXPECT_EQ(run.result, LoopResult::kDone);
  EXPECT_EQ(run.output, ";comment\r\n\r\n:g:00000000:1:02:FFFFFFFF:d\r\n;tail");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.lines, 4u);
}

TEST(ConvertLinesTest, ConvertsOldLinesAndReportsProblemLines) {
  LoopRun run = Loop(
      "g1:0:4E0:7F:0:Lives\n"
      "g1:1:10:5:43:Hit:Note\n"
      " ;not a comment\n"
      "g1:0:1:2:12:Bad\n"
      "g1:0:1:2:x:Carried\n"  // keeps the comment-cheat word, not in the table
      ";after\n");
  EXPECT_EQ(run.output,
            ":g1:00000000:4E0:7F:FFFFFFFF:Lives\r\n"
            ":g1:01000040:10:00:FFFFFF05:Hit:Note\r\n"
            " ;not a comment\r\n"
            ":g1:60000000:1:02:FFFFFFFF:Bad\r\n"
            ":g1:60000000:1:02:FFFFFFFF:Carried\r\n"
            ";after\r\n");
  EXPECT_EQ(run.errors,
            "ERROR ! Following line has fewer than 6 fields and is copied "
            "unchanged :\r\n ;not a comment\r\n\r\n\r\n"
            "ERROR ! Following line is added as comment cheat (type 60000000) "
            ":\r\ng1:0:1:2:12:Bad\r\n\r\n\r\n"
            "ERROR ! Following line is added as comment cheat (type 60000000) "
            ":\r\ng1:0:1:2:x:Carried\r\n\r\n\r\n");
}

TEST(ConvertLinesTest, KeepsNulAndLongLinesWhole) {
  std::string tail(5000, 't');
  LoopRun run = Loop(";a\0b\r\n"s + "g\0:0:1:2:0:d\0"s + tail + "\n");
  EXPECT_EQ(run.output,
            ";a\0b\r\n"s + ":g\0:00000000:1:02:FFFFFFFF:d\0"s + tail + "\r\n");
}

// A line longer than kLongLine, passed on, converted or reported, goes to
// the output in writes of a block: it is never held whole in a writer.
TEST(ConvertLinesTest, LongLinesPassThroughTheOutputInBlocks) {
  const std::string text(3 * kLongLine, 'd');
  static const struct {
    std::string line;
    std::string written;
    size_t reports;
  } cases[] = {
      {";" + text + "\n", ";" + text + "\r\n", 0},
      {"g:0:1:2:0:" + text + "\n", ":g:00000000:1:02:FFFFFFFF:" + text + "\r\n", 0},
      {"g:0:1:2:0:d:" + text + "\n", ":g:00000000:1:02:FFFFFFFF:d:" + text + "\r\n", 0},
      {text + "\n", text + "\r\n", 1},
      {"g:0:1:2:12:" + text + "\n", ":g:60000000:1:02:FFFFFFFF:" + text + "\r\n", 1},
  };
  for (const auto& c : cases) {
    FakeSource source(c.line + ";next\n");
    TextReader reader(source, 4096);
    FakeSink output_sink, error_sink;
    TextWriter output(output_sink, 4096);
    TextWriter errors(error_sink, kReportBlock);
    EXPECT_EQ(ConvertLines(reader, output, errors), LoopResult::kDone);
    EXPECT_TRUE(output.Flush());
    EXPECT_EQ(output_sink.text(), c.written + ";next\r\n");
    for (const std::string& write : output_sink.writes) EXPECT_LE(write.size(), 4096u);
    EXPECT_EQ(error_sink.gathered.size(), c.reports);
  }
}

TEST(ConvertLinesTest, StopsAtFailedWriteOrRead) {
  FakeSource source(";one\n;two\n;three\n");
  TextReader reader(source);
  FakeSink output_sink, error_sink;
  output_sink.FailAfterWrites(0);
  TextWriter output(output_sink, 4);
  TextWriter errors(error_sink, 0);
  EXPECT_EQ(ConvertLines(reader, output, errors), LoopResult::kWriteFailed);

  FakeSource broken(";one\n;two\n", 5);
  broken.FailAt(5);
  TextReader broken_reader(broken, 5);
  FakeSink sink;
  TextWriter writer(sink);
  EXPECT_EQ(ConvertLines(broken_reader, writer, errors), LoopResult::kReadFailed);
}

// Writes each block handed over from where it lies, and only when it is
// settled: as late as the writer allows.
class LateBlockSink : public BlockSink {
 public:
  explicit LateBlockSink(ByteSink& sink) : sink_(sink) {}
  void Hand(const char* data, size_t size) override {
    EXPECT_EQ(block_, nullptr) << "a block handed over before the last one was settled";
    block_ = data;
    size_ = size;
    buffers.insert(data);
  }
  bool Settle() override {
    if (block_ != nullptr && !failed_) failed_ = !sink_.Write(block_, size_);
    block_ = nullptr;
    return !failed_;
  }
  std::set<const char*> buffers;  // where the blocks handed over lay

 private:
  ByteSink& sink_;
  const char* block_ = nullptr;
  size_t size_ = 0;
  bool failed_ = false;
};

// One place that two streams write to; the writes of the output side
// fail after `output_writes`.
struct SharedPlace {
  class Side : public ByteSink {
   public:
    Side(std::string& text, size_t writes) : text_(text), writes_(writes) {}
    bool Write(const char* data, size_t size) override {
      if (writes_ == 0) return false;
      --writes_;
      text_.append(data, size);
      return true;
    }

   private:
    std::string& text_;
    size_t writes_;
  };

  explicit SharedPlace(size_t output_writes)
      : output(text, output_writes), errors(text, static_cast<size_t>(-1)) {}
  std::string text;
  Side output;
  Side errors;
};

struct DriverRun {
  LoopResult result;
  std::string written;  // output and reports, in the order of their writes
  size_t buffers;
};

// The loop as the program's driver runs it, output and reports going to
// one place, where the output's writes fail after `writes`; with
// `behind`, the output's blocks are written behind.
DriverRun RunAsDriver(const std::string& input, size_t report_block, size_t writes,
                      bool behind) {
  FakeSource source(input, 5);
  TextReader reader(source, 16);
  SharedPlace place(writes);
  LateBlockSink late(place.output);
  TextWriter errors(place.errors, report_block);
  LoopResult result;
  {
    TextWriter output(place.output, 48);
    if (behind) output.WriteBehind(late);
    result = ConvertLines(reader, output, errors);
    if (result == LoopResult::kDone && !output.Flush()) result = LoopResult::kWriteFailed;
    if (!output.Settle()) result = LoopResult::kWriteFailed;
  }
  errors.Flush();
  return {result, place.text, late.buffers.size()};
}

TEST(ConvertLinesTest, WritesBehindAsIfEachBlockWereWrittenAtOnce) {
  // Reports of lines after a failed write never go out, and each one goes
  // out after the blocks before it, whatever their writes wait for.
  std::string input;
  for (int i = 0; i < 40; ++i) {
    input += "g:0:1:2:" + std::to_string(i % 3 == 0 ? 12 : 1) + ":Line " +
             std::to_string(i) + "\n";
    if (i % 7 == 0) input += "short " + std::to_string(i) + "\n";
    if (i % 13 == 5) input += "g:0:1:2:12:" + std::string(kLongLine, 'd') + "\n";
  }
  for (size_t report_block : {size_t{0}, kReportBlock}) {
    for (size_t writes :
         std::initializer_list<size_t>{0, 1, 2, 3, 5, 8, 13, 21, 1400, 2800, 100000}) {
      SCOPED_TRACE(testing::Message() << report_block << " " << writes);
      DriverRun at_once = RunAsDriver(input, report_block, writes, false);
      DriverRun behind = RunAsDriver(input, report_block, writes, true);
      EXPECT_EQ(behind.result, at_once.result);
      EXPECT_EQ(behind.written, at_once.written);
      if (writes == 100000) {
        EXPECT_EQ(behind.buffers, 2u);  // two buffers, in turns
      }
    }
  }
}

}  // namespace
}  // namespace upcheat
