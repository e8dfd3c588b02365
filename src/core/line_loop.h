// The line loop: every line of the input copied or converted into the
// output, the reports about single lines written to an error stream.
//
// It is the whole conversion, over text streams only, so that the program
// and the web page run the very same code: it knows no file, console or
// signal, and throws nothing of its own (memory that runs out is the
// caller's to catch, or to trap).

#ifndef UPCHEAT_LINE_LOOP_H_
#define UPCHEAT_LINE_LOOP_H_

#include <cstdint>

#include "cheat_line.h"
#include "text_stream.h"

namespace upcheat {

// kOutOfMemory: a line did not fit into the memory available (set by the
// caller that caught it; the loop itself never returns it). kWaiting: the
// input has no more bytes yet (LineConverter only).
enum class LoopResult { kDone, kReadFailed, kWriteFailed, kOutOfMemory, kWaiting };

// Copies or converts every line of `input` into `output`; reports about
// single lines go to `errors`, each whole within one write, and out
// before any output written after them (TextWriter::WriteAfter). Stops at
// the first failed write. The output is not flushed.
LoopResult ConvertLines(TextReader& input, TextWriter& output, TextWriter& errors);

// The same loop for input that arrives piece by piece, from a source that
// answers ByteSource::kNotYet until its next piece is there: Run()
// converts the lines there are and returns kWaiting when the input waits
// for more; called again, it goes on where it stopped, with what carries
// over from line to line kept. It counts the lines read.
class LineConverter {
 public:
  LineConverter(TextReader& input, TextWriter& output, TextWriter& errors)
      : input_(input), output_(output), errors_(errors) {}

  LoopResult Run();
  uint64_t lines() const { return lines_; }

 private:
  TextReader& input_;
  TextWriter& output_;
  TextWriter& errors_;
  CheatRecord cheat_;
  uint64_t lines_ = 0;
};

}  // namespace upcheat

#endif  // UPCHEAT_LINE_LOOP_H_
