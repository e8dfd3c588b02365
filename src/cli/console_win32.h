// The console on Windows. On a console the text, UTF-8 like every message
// of the program, is shown through the console's UTF-16 call, so that names
// in any script show as written; redirected, the bytes go out as they are.
// (Elsewhere the streams are written as the files they are.) A window that
// the program holds alone stays open until a key is pressed.

#ifndef UPCHEAT_CONSOLE_WIN32_H_
#define UPCHEAT_CONSOLE_WIN32_H_

#include <windows.h>

#include <string>

#include "file_io.h"
#include "text_stream.h"

namespace upcheat {

class ConsoleSink : public ByteSink {
 public:
  // `stream` is standard output or standard error.
  explicit ConsoleSink(File& stream);
  bool Write(const char* data, size_t size) override;
  bool WriteParts(const std::string_view* parts, size_t count) override;

 private:
  bool WriteToConsole(const char* data, size_t size);

  File& stream_;
  bool console_;         // a console, written as UTF-16
  std::string pending_;  // the start of a character that the last write cut
};

// Whether the program is the only process on the console that is both its
// `input` and its `output`: started from Explorer (a file dropped on it, a
// double-click), whose window closes the moment the run ends. Shared with
// a command prompt, or with either stream redirected, it is not.
bool AloneOnConsole(const File& input, const File& output);

// Writes the line that asks for a key to `messages` and waits for a key on
// the console `input`. The window closed,
// Ctrl-C or Ctrl-Break during the wait end the process with `exit_code`,
// the run's own.
void WaitForKey(const File& input, TextWriter& messages, int exit_code);

// Whether a console input event is a key pressed that ends the wait: a
// modifier key alone (Shift, Ctrl, Alt, Windows, the locks) is not.
bool EndsWait(const INPUT_RECORD& event);

}  // namespace upcheat

#endif  // UPCHEAT_CONSOLE_WIN32_H_
