// Text streams with the cheat-file conventions, the same on every platform.
//
// Files and the console are opened in binary mode; this layer applies the
// text conventions itself. Reading drops every carriage return and takes the
// byte after it literally (CR LF reads as LF, CR CR LF as CR LF, a lone CR
// vanishes), and the first 1A byte (Ctrl-Z) ends the input wherever it
// stands. Writing turns every LF into CR LF and changes nothing else.
// ByteSource and ByteSink are the raw byte ends underneath, so tests can
// put in-memory fakes there.

#ifndef UPCHEAT_TEXT_STREAM_H_
#define UPCHEAT_TEXT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "byte_scan.h"

namespace upcheat {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes; returns the count, 0 at the end, -1 on error,
  // or kNotYet when no bytes are there yet but more will come (input handed
  // in piece by piece, as the web page does).
  virtual long Read(char* buffer, size_t size) = 0;
  static constexpr long kNotYet = -2;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; returns false on any failure.
  virtual bool Write(const char* data, size_t size) = 0;
  // Writes the `count` parts one after the other as one write, where the
  // system can gather them (POSIX writev); this default copies them into
  // one piece.
  virtual bool WriteParts(const std::string_view* parts, size_t count);
};

// Writes blocks while the caller goes on (a thread of its own): a block
// handed over is written, never copied, and stays untouched until
// Settle() returns.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // Starts the write of [data, data + size).
  virtual void Hand(const char* data, size_t size) = 0;
  // Waits until the block handed last is written; false once any write
  // has failed.
  virtual bool Settle() = 0;
};

class TextReader {
 public:
  // `block_size` is how many bytes one read asks for; 1 reads no further
  // than needed (the console answer).
  explicit TextReader(ByteSource& source, size_t block_size = 256 * 1024);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Delivers the next line with its LF; the last line may lack one. The
  // view stays valid until the next call and is followed by kLinePadding
  // readable bytes. Returns false at the end of the input or after a read
  // error (see failed()).
  bool ReadLine(std::string_view& line);

  // Returns the next character, or -1 at the end or after a read error.
  int ReadChar();

  bool failed() const { return failed_; }

  // After ReadLine returned false: true when the source had no bytes yet
  // (ByteSource::kNotYet). The unfinished line is kept, and the next
  // ReadLine goes on from where the last one stopped.
  bool waiting() const { return waiting_; }

 private:
  // The line, or an empty view at the end (every line holds a byte).
  [[gnu::noinline]] std::string_view ReadOnwards();
  [[gnu::noinline]] bool ReadAnyLine(std::string_view& line);
  void SetWindow(size_t at);
  [[gnu::noinline]] bool Fill();
  int TakeChar();
  void EndAt(size_t at);
  void Grow(size_t size);
  std::string_view DecodeLine(size_t begin, size_t end);

  ByteSource& source_;
  size_t block_size_;
  // Raw bytes in [begin_, end_); the scans that find the line ends find a
  // Ctrl-Z too and cut the bytes there (EndAt). Allocated with realloc, so
  // that an unfinished line grows in place where the system can (large
  // blocks on Linux) instead of being held twice during a copy.
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t scanned_ = 0;           // [begin_, scanned_) is known to hold no LF
  size_t first_cr_ = kNotFound;  // first CR seen in it
  // The usual lines are found 64 bytes at a time: `ends_` has a bit for
  // each byte of [window_, window_ + 64) that may end a line (LineEndMask)
  // and lies after the line ends taken. After end_ come zeros, or the
  // Ctrl-Z that ended the input.
  size_t window_ = 0;
  uint64_t ends_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  // The source had no bytes yet; [begin_, scanned_) stays known to hold no
  // LF, so that a long line arriving in pieces is scanned once.
  bool waiting_ = false;
};

class TextWriter {
 public:
  // Output is passed to the sink in writes of up to `block_size` bytes (a
  // line longer than that in pieces of that size); a block size of 0
  // keeps everything until Flush().
  explicit TextWriter(ByteSink& sink, size_t block_size = 256 * 1024);
  // Waits for a block still being written.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Writes `text` with every LF turned into CR LF. After a failure further
  // text is dropped.
  void Write(std::string_view text);

  // Writes a line as TextReader delivers it: no LF but one at its end,
  // and padded.
  void WriteLine(std::string_view line);

  // For building a line in place: Room() gives space for `size` bytes of
  // text holding no LF, and kLinePadding bytes more for the line end and
  // for copies in whole blocks; EndLine() puts CR LF after the text ending
  // at `end` and takes the line.
  char* Room(size_t size);
  void EndLine(char* end);

  // Writes a report about one input line: the heading, the line as
  // TextReader delivers it, and an empty line. Each report reaches the
  // sink whole, within one write. With a block size of 0 each one is
  // passed on at once; otherwise reports wait and go out together in
  // writes of up to a block. A long line is written from where it lies,
  // never copied.
  void WriteReport(std::string_view heading, std::string_view line);

  // Passes everything waiting to the sink in one write, and returns once
  // it is written.
  bool Flush();

  // Makes everything waiting in `earlier` go out before each write of
  // this writer, so that its text never comes before text written there
  // first, also when both reach the same place (reports before the output
  // lines that follow them). The writes of `earlier` wait for a block of
  // this writer still being written; once a write of this writer has
  // failed, what waits in `earlier` and what comes there later is dropped
  // (it is about lines after the ones lost), until this writer is gone.
  // A writer goes first for one writer at a time: a later call moves it.
  void WriteAfter(TextWriter& earlier);

  // Hands each full block to `behind` to be written while the text goes
  // on into a second buffer of the same size; the two take turns. Flush()
  // and Settle() wait for the block being written.
  void WriteBehind(BlockSink& behind);

  // Waits for the block being written, if any; false once a write has
  // failed.
  bool Settle() {
    if (handed_) SettleHanded();
    return !failed_;
  }

  // Drops everything waiting and everything written from here on.
  void Silence() {
    text_end_ = buffer_.data();
    failed_ = true;
  }

  bool failed() const { return failed_; }

 private:
  void Append(const char* data, size_t size);
  // Passes the text waiting on: written, or handed to `behind_`.
  void PassOn();
  void SettleHanded();
  void Discard() {
    text_end_ = buffer_.data();
    SetLimit();
  }
  [[gnu::noinline, gnu::cold]] void MakeRoom(size_t wanted);
  [[gnu::noinline, gnu::cold]] void WriteLongLine(std::string_view line, bool has_end);
  [[gnu::noinline, gnu::cold]] void WriteLongReport(std::string_view heading,
                                                    std::string_view line,
                                                    std::string_view tail);

  size_t size() const { return static_cast<size_t>(text_end_ - buffer_.data()); }
  void SetLimit();

  ByteSink& sink_;
  size_t block_size_;
  std::vector<char> buffer_;
  char* text_end_;  // the end of the text waiting in buffer_
  // Room() hands out space up to here without a look at anything else: the
  // block's end (where the text waiting is passed on), or for a block size
  // of 0 the buffer's end.
  char* limit_;
  TextWriter* earlier_ = nullptr;
  TextWriter* later_ = nullptr;  // the writer that goes after this one
  BlockSink* behind_ = nullptr;
  std::vector<char> spare_;  // the buffer of the block being written
  bool handed_ = false;      // a block is being written
  bool failed_ = false;
};

inline char* TextWriter::Room(size_t size) {
  // the line end and the bytes that may be written over
  if (limit_ - text_end_ < static_cast<ptrdiff_t>(size + kLinePadding)) MakeRoom(size);
  return text_end_;
}

inline void TextWriter::WriteLine(std::string_view line) {
  bool has_end = !line.empty() && line.back() == '\n';
  if (has_end) line.remove_suffix(1);
  if (line.size() > block_size_ && block_size_ > 0) return WriteLongLine(line, has_end);
  char* end = CopyPadded(Room(line.size()), line);
  if (has_end) {
    EndLine(end);
  } else {
    text_end_ = end;
  }
}

inline void TextWriter::EndLine(char* end) {
  *end++ = '\r';
  *end++ = '\n';
  text_end_ = end;
}

// Writes a report about one input line to `errors` (TextWriter::WriteReport).
inline void ReportLine(TextWriter& errors, std::string_view heading,
                       std::string_view line) {
  errors.WriteReport(heading, line);
}

// A line longer than this is never copied whole into a buffer: a report
// writes it from where it lies, a cheat line goes out piece by piece.
const size_t kLongLine = 64 * 1024;

}  // namespace upcheat

#endif  // UPCHEAT_TEXT_STREAM_H_
