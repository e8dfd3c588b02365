#include "console.h"

namespace upcheat {

namespace {

// The answer typed at a terminal: the first byte of the line, which is
// read to its end as the terminal hands it over (a whole line at a time,
// or in a raw terminal what has been typed so far). Enter gives CR or LF,
// as the terminal is set, and either ends the line; Ctrl-D ends it too.
// In a raw terminal Ctrl-C is a byte, not a signal: it refuses, as the
// signal would have ended the run with the file untouched.
int ReadTypedAnswer(ByteSource& terminal) {
  const int kNone = -1;
  int answer = kNone;
  char typed[256];
  for (;;) {
    long count = terminal.Read(typed, sizeof typed);
    if (count <= 0) return answer;
    for (long i = 0; i < count; ++i) {
      int c = static_cast<unsigned char>(typed[i]);
      if (answer == kNone) answer = c;
      if (c == '\x03') return kNone;  // Ctrl-C
      if (c == '\r' || c == '\n' || c == '\x04') return answer;
    }
  }
}

}  // namespace

void Console::Say(std::string_view message) {
  output.Write(message);
  if (output_is_terminal) output.Flush();
}

int Console::ReadAnswer() {
  output.Flush();
  if (!answers_allowed) return -1;
  return terminal != nullptr ? ReadTypedAnswer(*terminal) : input.ReadChar();
}

}  // namespace upcheat
