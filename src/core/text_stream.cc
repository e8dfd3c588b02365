#include "text_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace upcheat {

namespace {

const char kEndOfText = '\x1a';  // Ctrl-Z

const char* Find(const char* begin, const char* end, char c) {
  return static_cast<const char*>(
      std::memchr(begin, c, static_cast<size_t>(end - begin)));
}

// Drops each CR in [cr, stop), which starts at one, keeping the byte after
// it as it is; returns the new end. Rare, so kept out of the line loop.
[[gnu::noinline, gnu::cold]] char* DropCarriageReturns(char* cr, const char* stop) {
  char* out = cr;
  const char* in = cr;  // at a CR
  while (in != nullptr && ++in < stop) {
    *out++ = *in++;  // the byte after the CR, whatever it is
    const char* next = in < stop ? Find(in, stop, '\r') : nullptr;
    const char* run_end = next != nullptr ? next : stop;
    if (run_end > in) std::memmove(out, in, static_cast<size_t>(run_end - in));
    out += run_end - in;
    in = next;
  }
  return out;
}

// realloc that fails as operator new does: the new handler is called
// until it gives up, and then std::bad_alloc.
char* Reallocate(char* buffer, size_t size) {
  for (;;) {
    if (void* grown = std::realloc(buffer, size)) return static_cast<char*>(grown);
    std::new_handler handler = std::get_new_handler();
#if defined(__cpp_exceptions)
    if (handler == nullptr) throw std::bad_alloc();
#else
    if (handler == nullptr) std::abort();
#endif
    handler();
  }
}

// Copies `text` to `out` with every LF turned into CR LF; returns the end.
char* PutText(char* out, std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end) {
    const char* lf = Find(begin, end, '\n');
    const char* stop = lf != nullptr ? lf : end;
    std::memcpy(out, begin, static_cast<size_t>(stop - begin));
    out += stop - begin;
    if (lf == nullptr) break;
    *out++ = '\r';
    *out++ = '\n';
    begin = lf + 1;
  }
  return out;
}

}  // namespace

bool ByteSink::WriteParts(const std::string_view* parts, size_t count) {
  std::string whole;
  for (size_t i = 0; i < count; ++i) whole += parts[i];
  return Write(whole.data(), whole.size());
}

TextReader::TextReader(ByteSource& source, size_t block_size)
    : source_(source), block_size_(std::max<size_t>(block_size, 1)) {
  Grow(block_size_ + kLinePadding);
  std::memset(buffer_, 0, kLinePadding);
}

TextReader::~TextReader() { std::free(buffer_); }

void TextReader::Grow(size_t size) {
  buffer_ = Reallocate(buffer_, size);
  capacity_ = size;
}

// The usual line ends at an LF or a CR LF and holds no other CR: it is
// taken from the window's bits, windows further on scanned as needed.
// Anything else goes to ReadOnwards.
bool TextReader::ReadLine(std::string_view& line) {
  uint64_t ends = ends_;
  size_t window = window_;
  char* text = buffer_;
  for (;;) {
    while (ends == 0) {  // the line goes on past the window
      window += 64;
      if (window >= end_) return !(line = ReadOnwards()).empty();
      ends = LineEndMask(text + window);
    }
    auto bit = static_cast<unsigned>(__builtin_ctzll(ends));
    size_t at = window + bit;
    ends &= ends - 1;
    size_t begin = begin_;
    if (text[at] == '\n') {
      begin_ = at + 1;
    } else if (text[at] == '\r') {
      if (text[at + 1] != '\n') return !(line = ReadOnwards()).empty();
      text[at] = '\n';  // CR LF reads as LF
      begin_ = at + 2;
      if (ends != 0) {
        ends &= ends - 1;  // the LF
      } else {
        window = at + 2 - 64;  // the LF ends the window: the next one starts after it
      }
    } else if (text[at] == kEndOfText) {
      return !(line = ReadOnwards()).empty();
    } else {
      continue;  // a tab or the like
    }
    line = std::string_view(text + begin, at + 1 - begin);
    ends_ = ends;
    window_ = window;
    return true;
  }
}

// Lines that the windows do not give: a CR other than in CR LF, a Ctrl-Z,
// a line that goes on past the bytes read. The line is looked at again
// from its start.
std::string_view TextReader::ReadOnwards() {
  if (!waiting_) scanned_ = begin_;
  waiting_ = false;
  std::string_view line;
  if (!ReadAnyLine(line)) line = std::string_view();
  SetWindow(begin_);
  return line;
}

// The window at `at`, from which on the line ends are to be found.
void TextReader::SetWindow(size_t at) {
  window_ = at;
  ends_ = LineEndMask(buffer_ + at);
}

bool TextReader::ReadAnyLine(std::string_view& line) {
  for (;;) {
    size_t found = FindLineEnd(buffer_, scanned_, end_);
    if (found != kNotFound && buffer_[found] == kEndOfText) {
      EndAt(found);
      continue;
    }
    if (found == kNotFound) {
      scanned_ = end_;
      if (Fill()) continue;
      if (waiting_) return false;       // the line goes on in bytes still to come
      line = DecodeLine(begin_, end_);  // the last line, without LF
      begin_ = scanned_ = end_;
      return !line.empty();  // a lone CR at the end is no line
    }
    if (buffer_[found] == '\r') {
      if (first_cr_ == kNotFound) first_cr_ = found;
      // An LF after the CR still ends the line; look on past anything else.
      if (found + 1 == end_ || buffer_[found + 1] != '\n') {
        scanned_ = found + 1;
        continue;
      }
      ++found;
    }
    line = DecodeLine(begin_, found + 1);
    begin_ = scanned_ = found + 1;
    return true;
  }
}

int TextReader::ReadChar() {
  int c = TakeChar();
  if (c == '\r') c = TakeChar();  // dropped; the byte after it is taken as it is
  if (c == kEndOfText) {
    EndAt(begin_ - 1);
    begin_ = end_;
    c = -1;
  }
  scanned_ = std::max(scanned_, begin_);
  first_cr_ = kNotFound;
  SetWindow(begin_);
  return c;
}

int TextReader::TakeChar() {
  while (begin_ == end_) {
    if (!Fill()) return -1;
  }
  return static_cast<unsigned char>(buffer_[begin_++]);
}

// The first Ctrl-Z ends the input: nothing from `at` on is read. (A
// window that reaches past the new end meets the Ctrl-Z first, and that
// sends the reader to ReadAnyLine.)
void TextReader::EndAt(size_t at) {
  end_ = at;
  at_end_ = true;
}

// Reads one more block behind the bytes still waiting. The buffer grows
// only when the waiting bytes (an unfinished line) fill it. The padding
// after the bytes is zeroed, so that scans past the end read known bytes.
bool TextReader::Fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    if (first_cr_ != kNotFound) first_cr_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < block_size_ + kLinePadding)
    Grow(std::max(capacity_ * 2, end_ + block_size_ + kLinePadding));
  char* block = buffer_ + end_;
  long count = source_.Read(block, block_size_);
  if (count <= 0) {
    std::memset(block, 0, kLinePadding);
    if (count == ByteSource::kNotYet) {
      waiting_ = true;
      return false;
    }
    failed_ = count < 0;
    at_end_ = true;
    return false;
  }
  end_ += static_cast<size_t>(count);  // a Ctrl-Z in it is found by the line scans
  std::memset(buffer_ + end_, 0, kLinePadding);
  return true;
}

// Applies the reading rules in place to the raw line [begin, end): every CR
// is dropped and the byte after it kept as it is. A CR before the LF thus
// leaves the LF, and a CR at the very end of the input vanishes. (The usual
// CR LF line never comes here: ReadLine takes it itself.)
std::string_view TextReader::DecodeLine(size_t begin, size_t end) {
  char* text = buffer_ + begin;
  size_t first_cr = first_cr_;
  if (first_cr == kNotFound) return std::string_view(text, end - begin);
  first_cr_ = kNotFound;
  char* out = DropCarriageReturns(buffer_ + first_cr, buffer_ + end);
  return std::string_view(text, static_cast<size_t>(out - text));
}

TextWriter::TextWriter(ByteSink& sink, size_t block_size)
    : sink_(sink), block_size_(block_size) {
  buffer_.resize(block_size + 4096);
  text_end_ = buffer_.data();
  SetLimit();
}

TextWriter::~TextWriter() {
  Settle();
  if (later_ != nullptr) later_->earlier_ = nullptr;
  if (earlier_ == nullptr) return;
  if (failed_) earlier_->Discard();
  earlier_->later_ = nullptr;
}

void TextWriter::WriteAfter(TextWriter& earlier) {
  if (earlier_ != nullptr && earlier_ != &earlier) earlier_->later_ = nullptr;
  if (earlier.later_ != nullptr && earlier.later_ != this)
    earlier.later_->earlier_ = nullptr;
  earlier_ = &earlier;
  earlier.later_ = this;
}

void TextWriter::WriteBehind(BlockSink& behind) {
  spare_.resize(buffer_.size());
  behind_ = &behind;
}

void TextWriter::SettleHanded() {
  handed_ = false;
  if (!behind_->Settle()) failed_ = true;
}

// Room() needs kLinePadding bytes past the text; past the block they come
// from the buffer's slack. (With a block, the buffer is empty here.)
void TextWriter::SetLimit() {
  limit_ =
      buffer_.data() + (block_size_ > 0 ? block_size_ + kLinePadding : buffer_.size());
}

void TextWriter::Write(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end) {
    const char* lf = Find(begin, end, '\n');
    const char* stop = lf ? lf : end;
    Append(begin, static_cast<size_t>(stop - begin));
    if (!lf) break;
    Append("\r\n", 2);
    begin = lf + 1;
  }
}

// Passes a line longer than a block on in blocks, without holding it whole.
void TextWriter::WriteLongLine(std::string_view line, bool has_end) {
  Append(line.data(), line.size());
  if (has_end) Append("\r\n", 2);
}

// The text waiting goes out first when a block is full; the buffer grows
// for a line longer than a block, or for any text when the block size is 0.
void TextWriter::MakeRoom(size_t wanted) {
  if (block_size_ > 0 && size() + wanted > block_size_) PassOn();
  size_t waiting = size();
  size_t needed = waiting + wanted + kLinePadding;
  if (buffer_.size() < needed) {
    buffer_.resize(std::max(needed, waiting + buffer_.size()));
    text_end_ = buffer_.data() + waiting;
  }
  limit_ = buffer_.data() + std::max(needed, block_size_ > 0 ? block_size_ + kLinePadding
                                                             : buffer_.size());
}

bool TextWriter::Flush() {
  PassOn();
  return Settle();
}

// After a failure everything waiting is dropped, here and, for text that
// must follow the failed one, in the writer that goes first.
void TextWriter::PassOn() {
  bool goes_out = size() > 0 && Settle();
  if (goes_out && later_ != nullptr && !later_->Settle()) goes_out = false;
  if (goes_out) {
    if (earlier_ != nullptr) earlier_->Flush();
    if (behind_ != nullptr) {
      behind_->Hand(buffer_.data(), size());
      handed_ = true;
      buffer_.swap(spare_);  // the buffers take turns: nothing is copied
    } else if (!sink_.Write(buffer_.data(), size())) {
      failed_ = true;
    }
  }
  Discard();
}

// In blocks of block_size_ bytes, or all in the buffer when that is 0.
void TextWriter::Append(const char* data, size_t size) {
  while (size > 0 && !failed_) {
    size_t limit = block_size_ > 0 ? block_size_ : buffer_.size();
    size_t waiting = this->size();
    if (waiting >= limit) {
      if (block_size_ > 0) {
        PassOn();
      } else {
        buffer_.resize(std::max(buffer_.size() * 2, waiting + size));
        text_end_ = buffer_.data() + waiting;
        SetLimit();
      }
      continue;
    }
    size_t count = std::min(size, limit - waiting);
    std::memcpy(text_end_, data, count);
    text_end_ += count;
    data += count;
    size -= count;
  }
}

// The report is built whole in the buffer, past the block limit if need
// be, so that no write cuts it; a block that would overflow goes out
// first (Room).
void TextWriter::WriteReport(std::string_view heading, std::string_view line) {
  if (failed_) return;
  bool has_end = !line.empty() && line.back() == '\n';
  if (has_end) line.remove_suffix(1);
  std::string_view tail = has_end ? "\r\n\r\n\r\n" : "\r\n\r\n";
  if (line.size() > kLongLine) return WriteLongReport(heading, line, tail);
  size_t size = 2 * heading.size() + line.size() + tail.size();
  char* out = PutText(Room(size), heading);
  std::memcpy(out, line.data(), line.size());
  out += line.size();
  std::memcpy(out, tail.data(), tail.size());
  text_end_ = out + tail.size();
  if (this->size() >= block_size_) Flush();  // at once with a block size of 0
}

// The heading goes into the emptied buffer; the line is written from the
// caller's memory, in the same write.
void TextWriter::WriteLongReport(std::string_view heading, std::string_view line,
                                 std::string_view tail) {
  Flush();
  if (later_ != nullptr && !later_->Settle()) return;
  char* end = PutText(Room(2 * heading.size()), heading);
  const std::string_view parts[] = {
      std::string_view(buffer_.data(), static_cast<size_t>(end - buffer_.data())), line,
      tail};
  if (!failed_ && !sink_.WriteParts(parts, std::size(parts))) failed_ = true;
}

}  // namespace upcheat
