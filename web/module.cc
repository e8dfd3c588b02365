// The converter as a WebAssembly module, for the web page: the program's
// line loop and output-name rule over blocks that the page hands in and
// takes out, so that the page gives the very bytes the program gives.
//
// The page provides the imports below. It hands the file in as it reads
// it, piece by piece: start() begins a conversion, resume() converts what
// has arrived and returns kWaiting when it needs the next piece, which
// read_input then gives. A conversion holds a piece of the file and the
// unfinished line, never the whole file. When memory runs out,
// out_of_memory ends the conversion from the page's side (the module is
// then spent, and the page starts a fresh one for the next file).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "line_loop.h"
#include "output_name.h"

#define UPCHEAT_IMPORT(name) __attribute__((import_module("upcheat"), import_name(name)))
#define UPCHEAT_EXPORT(name) __attribute__((export_name(name)))

extern "C" {
// The next bytes of the file, at most `size`: their count, 0 at its end,
// -1 when it cannot be read, -2 (ByteSource::kNotYet) when the next piece
// has not arrived yet.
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

// One conversion: the file's reader, the output's and the reports'
// writers, and the line loop that goes on where it stopped.
struct Conversion {
  PageSource source;
  PageSink output_sink{WriteOutput};
  PageSink report_sink{WriteReport};
  upcheat::TextReader reader{source};
  upcheat::TextWriter output{output_sink, 4 << 20};
  upcheat::TextWriter reports{report_sink, 0};  // each report whole, in one write
  upcheat::LineConverter loop{reader, output, reports};
};

// How resume() ends, each code by its number; engine.js names the same
// numbers (RESULTS there).
enum class Result : int { kDone = 0, kUnreadable = 1, kUnwritable = 2, kWaiting = 3 };

Result ResultOf(upcheat::LoopResult result) {
  switch (result) {
    case upcheat::LoopResult::kDone:
      return Result::kDone;
    case upcheat::LoopResult::kReadFailed:
      return Result::kUnreadable;
    case upcheat::LoopResult::kWaiting:
      return Result::kWaiting;
    default:
      return Result::kUnwritable;
  }
}

std::string text;  // a name handed in, and the name handed back
std::unique_ptr<Conversion> conversion;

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

// Begins the conversion of a new file.
extern "C" UPCHEAT_EXPORT("start") void Start() {
  std::set_new_handler(OutOfMemory);
  conversion.reset();
  conversion = std::make_unique<Conversion>();
}

// Converts what has arrived of the file (a Result): kWaiting until its end.
extern "C" UPCHEAT_EXPORT("resume") int Resume() {
  upcheat::LoopResult result = conversion->loop.Run();
  if (result == upcheat::LoopResult::kDone && !conversion->output.Flush())
    result = upcheat::LoopResult::kWriteFailed;
  return static_cast<int>(ResultOf(result));
}

extern "C" UPCHEAT_EXPORT("lines_read") double LinesRead() {
  return static_cast<double>(conversion->loop.lines());
}
