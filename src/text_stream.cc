#include "text_stream.h"

#include <algorithm>
#include <cstring>

namespace upcheat {

namespace {

const char kEndOfText = '\x1a';  // Ctrl-Z

const char* Find(const char* begin, const char* end, char c) {
  return static_cast<const char*>(
      std::memchr(begin, c, static_cast<size_t>(end - begin)));
}

}  // namespace

TextReader::TextReader(ByteSource& source, size_t block_size)
    : source_(source), block_size_(std::max<size_t>(block_size, 1)) {
  buffer_.resize(block_size_);
}

bool TextReader::ReadLine(std::string_view& line) {
  for (;;) {
    const char* text = buffer_.data();
    if (const char* lf = Find(text + scanned_, text + end_, '\n')) {
      size_t stop = static_cast<size_t>(lf - text) + 1;
      line = std::string_view(text + begin_, stop - begin_);
      begin_ = scanned_ = stop;
      return true;
    }
    scanned_ = end_;
    if (!Fill()) break;
  }
  if (begin_ == end_) return false;
  line = std::string_view(buffer_.data() + begin_, end_ - begin_);
  begin_ = scanned_ = end_;
  return true;
}

int TextReader::ReadChar() {
  while (begin_ == end_) {
    if (!Fill()) return -1;
  }
  int c = static_cast<unsigned char>(buffer_[begin_++]);
  scanned_ = std::max(scanned_, begin_);
  return c;
}

// Reads one more block behind the text still waiting. The buffer grows only
// when the waiting text (an unfinished line) fills it.
bool TextReader::Fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < block_size_)
    buffer_.resize(std::max(buffer_.size() * 2, end_ + block_size_));
  long count = source_.Read(buffer_.data() + end_, block_size_);
  if (count <= 0) {
    failed_ = count < 0;
    at_end_ = true;
    return false;
  }
  end_ += Decode(buffer_.data() + end_, static_cast<size_t>(count));
  return true;
}

// Applies the reading rules in place to `size` raw bytes; returns how many
// bytes of text they give.
size_t TextReader::Decode(char* text, size_t size) {
  if (const char* eof = Find(text, text + size, kEndOfText)) {
    size = static_cast<size_t>(eof - text);
    at_end_ = true;
  }
  char* out = text;
  const char* in = text;
  const char* end = text + size;
  if (pending_cr_ && in < end) {  // the byte after a CR is taken literally
    pending_cr_ = false;
    ++out;
    ++in;
  }
  while (in < end) {
    const char* cr = Find(in, end, '\r');
    const char* stop = cr ? cr : end;
    if (out != in) std::memmove(out, in, static_cast<size_t>(stop - in));
    out += stop - in;
    if (!cr) break;
    if (cr + 1 == end) {
      pending_cr_ = true;
      break;
    }
    *out++ = cr[1];
    in = cr + 2;
  }
  if (at_end_) pending_cr_ = false;  // a CR at the very end vanishes
  return static_cast<size_t>(out - text);
}

TextWriter::TextWriter(ByteSink& sink, size_t block_size)
    : sink_(sink), block_size_(block_size) {
  buffer_.resize(block_size > 0 ? block_size : 4096);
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

bool TextWriter::Flush() {
  if (failed_) return false;
  if (size_ > 0 && !sink_.Write(buffer_.data(), size_)) failed_ = true;
  size_ = 0;
  return !failed_;
}

void TextWriter::Append(const char* data, size_t size) {
  while (size > 0 && !failed_) {
    if (size_ == buffer_.size()) {
      if (block_size_ > 0) {
        if (!Flush()) return;
      } else {
        buffer_.resize(std::max(buffer_.size() * 2, size_ + size));
      }
    }
    size_t count = std::min(size, buffer_.size() - size_);
    std::memcpy(buffer_.data() + size_, data, count);
    size_ += count;
    data += count;
    size -= count;
  }
}

void Console::Say(std::string_view message) {
  output.Write(message);
  if (output_is_terminal) output.Flush();
}

int Console::ReadAnswer() {
  if (output_is_terminal) output.Flush();
  return input.ReadChar();
}

}  // namespace upcheat
