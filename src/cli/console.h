// The program's console: the three standard streams as the run uses them,
// for its messages, its line reports and the answer to its question.

#ifndef UPCHEAT_CONSOLE_H_
#define UPCHEAT_CONSOLE_H_

#include <cstddef>
#include <string_view>

#include "text_stream.h"

namespace upcheat {

// The block in which redirected reports wait.
const size_t kReportBlock = 64 * 1024;

// The three standard streams. On a terminal every message is written out
// at once; otherwise messages wait in the output buffer, but never while
// an answer is awaited. The errors carry the reports
// (TextWriter::WriteReport).
struct Console {
  TextReader& input;
  TextWriter& output;
  TextWriter& errors;
  bool output_is_terminal;
  // Standard input when it is a terminal, null when it is redirected. A
  // line typed at a terminal is read whole, as the terminal gives it, so
  // that none of it is left for the shell; redirected input is read by
  // the text rules, no further than needed.
  ByteSource* terminal = nullptr;
  // False while standard input is the file being converted: an answer
  // would take its bytes.
  bool answers_allowed = true;

  void Say(std::string_view message);
  // Writes out everything said so far, wherever standard output goes, so
  // that the question is there to read; then returns the first character
  // of the answer, or -1 at the end of input (or when no answer is
  // allowed, or the answer was cut off by Ctrl-C at a terminal).
  int ReadAnswer();
};

}  // namespace upcheat

#endif  // UPCHEAT_CONSOLE_H_
