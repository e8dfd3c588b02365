// The console's output streams on Windows. On a console the text, UTF-8
// like every message of the program, is shown through the console's UTF-16
// call, so that names in any script show as written; redirected, the bytes
// go out as they are. (Elsewhere the streams are written as the files they
// are.)

#ifndef UPCHEAT_CONSOLE_WIN32_H_
#define UPCHEAT_CONSOLE_WIN32_H_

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

}  // namespace upcheat

#endif  // UPCHEAT_CONSOLE_WIN32_H_
