// The converter as a WebAssembly module, for the web page: the program's
// line loop and output-name rule over blocks that the page hands in and
// takes out, so that the page gives the very bytes the program gives.
//
// The page provides the imports below; a conversion holds one block of the
// file at a time, and a line, never the whole file. When memory runs out,
// out_of_memory ends the conversion from the page's side (the module is
// then spent, and the page starts a fresh one for the next file).

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "line_loop.h"
#include "output_name.h"

#define UPCHEAT_IMPORT(name) __attribute__((import_module("upcheat"), import_name(name)))
#define UPCHEAT_EXPORT(name) __attribute__((export_name(name)))

extern "C" {
// The next bytes of the file, at most `size`: their count, 0 at its end,
// -1 when it cannot be read.
UPCHEAT_IMPORT("read_input") long ReadInput(char* buffer, size_t size);
// Takes `size` bytes of the output, or one whole report. False: failed.
UPCHEAT_IMPORT("write_output") bool WriteOutput(const char* data, size_t size);
UPCHEAT_IMPORT("write_report") bool WriteReport(const char* data, size_t size);
// Does not return.
UPCHEAT_IMPORT("out_of_memory") void OutOfMemory();
}

namespace {

class PageSource : public upcheat::ByteSource {
 public:
  long Read(char* buffer, size_t size) override { return ReadInput(buffer, size); }
};

class PageSink : public upcheat::ByteSink {
 public:
  explicit PageSink(bool (*write)(const char*, size_t)) : write_(write) {}
  bool Write(const char* data, size_t size) override { return write_(data, size); }

 private:
  bool (*write_)(const char*, size_t);
};

std::string text;  // a name handed in, and the name handed back
uint64_t lines_read = 0;

}  // namespace

// Room for a text of `size` bytes that the page writes in.
extern "C" UPCHEAT_EXPORT("text_buffer") char* TextBuffer(size_t size) {
  text.assign(size, '\0');
  return &text[0];
}

// The output name of the file named by the text handed in, in its place:
// its length, or -1 when the name gives none.
extern "C" UPCHEAT_EXPORT("output_name") long OutputName() {
  std::string output;
  if (!upcheat::MakeOutputName(text, output, upcheat::PathStyle::kPosix)) return -1;
  text = output;
  return static_cast<long>(text.size());
}

extern "C" UPCHEAT_EXPORT("text_data") const char* TextData() { return text.data(); }

// Converts the whole input into the output, as the program does: 0 done,
// 1 the input could not be read, 2 an output write failed.
extern "C" UPCHEAT_EXPORT("convert") int Convert() {
  std::set_new_handler(OutOfMemory);
  PageSource source;
  PageSink output(WriteOutput), reports(WriteReport);
  upcheat::TextReader reader(source);
  upcheat::TextWriter writer(output);
  upcheat::TextWriter errors(reports, 0);  // each report whole, in one write
  lines_read = 0;
  upcheat::LoopResult result = upcheat::ConvertLines(reader, writer, errors, lines_read);
  if (result == upcheat::LoopResult::kDone && !writer.Flush())
    result = upcheat::LoopResult::kWriteFailed;
  switch (result) {
    case upcheat::LoopResult::kDone:
      return 0;
    case upcheat::LoopResult::kReadFailed:
      return 1;
    default:
      return 2;
  }
}

extern "C" UPCHEAT_EXPORT("lines_read") double LinesRead() {
  return static_cast<double>(lines_read);
}
