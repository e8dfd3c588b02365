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

#include "text_stream.h"

namespace upcheat {

// kOutOfMemory: a line did not fit into the memory available (set by the
// caller that caught it; the loop itself never returns it).
enum class LoopResult { kDone, kReadFailed, kWriteFailed, kOutOfMemory };

// Copies or converts every line of `input` into `output`; reports about
// single lines go to `errors`, each whole within one write, and out
// before any output written after them (TextWriter::WriteAfter). Stops at
// the first failed write. The output is not flushed.
LoopResult ConvertLines(TextReader& input, TextWriter& output, TextWriter& errors);

// The same, counting the lines read into `lines`.
LoopResult ConvertLines(TextReader& input, TextWriter& output, TextWriter& errors,
                        uint64_t& lines);

}  // namespace upcheat

#endif  // UPCHEAT_LINE_LOOP_H_
