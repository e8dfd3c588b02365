#include "text_stream.h"

#include <algorithm>
#include <cstring>

namespace upcheat {

namespace {

const char kEndOfText = '\x1a';  // Ctrl-Z

template <typename Char>
Char* Find(Char* begin, const char* end, char c) {
  return static_cast<Char*>(std::memchr(begin, c, static_cast<size_t>(end - begin)));
}

}  // namespace

TextReader::TextReader(ByteSource& source, size_t block_size)
    : source_(source), block_size_(std::max<size_t>(block_size, 1)) {
  buffer_.resize(block_size_);
}

bool TextReader::ReadLine(std::string_view& line) {
  const char* lf;
  while ((lf = Find(buffer_.data() + scanned_, buffer_.data() + end_, '\n')) == nullptr) {
    scanned_ = end_;
    if (!Fill()) {
      line = DecodeLine(begin_, end_);  // the last line, without LF
      begin_ = scanned_ = end_;
      return !line.empty();  // a lone CR at the end is no line
    }
  }
  size_t stop = static_cast<size_t>(lf - buffer_.data()) + 1;
  line = DecodeLine(begin_, stop);
  begin_ = scanned_ = stop;
  return true;
}

int TextReader::ReadChar() {
  if (!Available(1)) return -1;
  char c = buffer_[begin_++];
  if (c == '\r') {  // dropped; the byte after it is taken as it is
    if (!Available(1)) return -1;
    c = buffer_[begin_++];
  }
  scanned_ = std::max(scanned_, begin_);
  return static_cast<unsigned char>(c);
}

bool TextReader::Available(size_t count) {
  while (end_ - begin_ < count) {
    if (!Fill()) return false;
  }
  return true;
}

// Reads one more block behind the bytes still waiting. The buffer grows
// only when the waiting bytes (an unfinished line) fill it.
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
  char* block = buffer_.data() + end_;
  long count = source_.Read(block, block_size_);
  if (count <= 0) {
    failed_ = count < 0;
    at_end_ = true;
    return false;
  }
  const char* block_end = block + count;
  if (const char* eof = Find(block, block_end, kEndOfText)) {
    block_end = eof;
    at_end_ = true;
  }
  end_ += static_cast<size_t>(block_end - block);
  return true;
}

// Applies the reading rules in place to the raw line [begin, end): every CR
// is dropped and the byte after it kept as it is. A CR before the LF thus
// leaves the LF, and a CR at the very end of the input vanishes.
std::string_view TextReader::DecodeLine(size_t begin, size_t end) {
  char* text = buffer_.data() + begin;
  const char* stop = buffer_.data() + end;
  char* out = Find(text, stop, '\r');
  if (out == nullptr) return std::string_view(text, end - begin);
  const char* cr = out;
  while (cr != nullptr && cr + 1 < stop) {
    const char* kept = cr + 1;
    const char* next = Find(kept + 1, stop, '\r');
    const char* run_end = next != nullptr ? next : stop;
    size_t run = static_cast<size_t>(run_end - kept);
    std::memmove(out, kept, run);
    out += run;
    cr = next;
  }
  return std::string_view(text, static_cast<size_t>(out - text));
}

TextWriter::TextWriter(ByteSink& sink, size_t block_size)
    : sink_(sink), block_size_(block_size) {
  buffer_.resize(block_size + 4096);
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

void TextWriter::WriteLine(std::string_view line) {
  bool has_end = !line.empty() && line.back() == '\n';
  if (has_end) line.remove_suffix(1);
  if (block_size_ > 0 && line.size() > block_size_) {
    Append(line.data(), line.size());  // long: passed on in blocks
    if (has_end) Append("\r\n", 2);
    return;
  }
  char* out = Room(line.size());
  if (!line.empty()) std::memcpy(out, line.data(), line.size());
  if (has_end) {
    EndLine(out + line.size());
  } else {
    Take(out + line.size());
  }
}

char* TextWriter::Room(size_t size) {
  size += 2;  // the line end
  if (failed_) size_ = 0;
  if (buffer_.size() - size_ < size)
    buffer_.resize(size_ + std::max(size, buffer_.size()));
  return buffer_.data() + size_;
}

void TextWriter::EndLine(char* end) {
  *end++ = '\r';
  *end++ = '\n';
  Take(end);
}

void TextWriter::Take(char* end) {
  if (failed_) return;
  size_ = static_cast<size_t>(end - buffer_.data());
  if (block_size_ > 0 && size_ >= block_size_) Flush();
}

bool TextWriter::Flush() {
  if (failed_) return false;
  if (size_ > 0 && !sink_.Write(buffer_.data(), size_)) failed_ = true;
  size_ = 0;
  return !failed_;
}

// In blocks of block_size_ bytes, or all in the buffer when that is 0.
void TextWriter::Append(const char* data, size_t size) {
  while (size > 0 && !failed_) {
    size_t limit = block_size_ > 0 ? block_size_ : buffer_.size();
    if (size_ >= limit) {
      if (block_size_ > 0) {
        Flush();
      } else {
        buffer_.resize(std::max(buffer_.size() * 2, size_ + size));
      }
      continue;
    }
    size_t count = std::min(size, limit - size_);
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
