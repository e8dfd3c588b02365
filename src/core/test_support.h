// In-memory byte ends for the tests: a source that serves its bytes in
// small pieces and a sink that records every write, both able to fail on
// demand.

#ifndef UPCHEAT_TEST_SUPPORT_H_
#define UPCHEAT_TEST_SUPPORT_H_

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "text_stream.h"

namespace upcheat {

// A line as TextReader delivers it: followed by kLinePadding readable
// bytes, here colons and line feeds, which must not change any result.
class PaddedLine {
 public:
  explicit PaddedLine(const std::string& text) : bytes_(text), size_(text.size()) {
    for (size_t i = 0; i < kLinePadding; ++i) bytes_ += i % 2 == 0 ? ':' : '\n';
  }
  std::string_view view() const { return std::string_view(bytes_.data(), size_); }

 private:
  std::string bytes_;
  size_t size_;
};

class FakeSource : public ByteSource {
 public:
  explicit FakeSource(std::string bytes, size_t piece = 1 << 20)
      : bytes_(std::move(bytes)), piece_(piece) {}
  long Read(char* buffer, size_t size) override {
    if (on_read) on_read();
    if (pauses_ && (paused_ = !paused_)) return kNotYet;
    if (fail_at_ != std::string::npos && offset_ >= fail_at_) return -1;
    if (offset_ == end_once_at_) {
      end_once_at_ = std::string::npos;
      return 0;
    }
    size_t count =
        std::min({size, piece_, bytes_.size() - offset_, end_once_at_ - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return static_cast<long>(count);
  }
  // Every read from `offset` on reports an error.
  void FailAt(size_t offset) { fail_at_ = offset; }
  // Before each piece, and before the end, one read says kNotYet.
  void PauseBeforeEachPiece() { pauses_ = true; }
  // The read at `offset` reports the end, once; the reads after it go on
  // (a terminal after Ctrl-D).
  void EndOnceAt(size_t offset) { end_once_at_ = offset; }
  size_t consumed() const { return offset_; }
  std::function<void()> on_read;

 private:
  std::string bytes_;
  size_t piece_;
  size_t offset_ = 0;
  size_t fail_at_ = std::string::npos;
  bool pauses_ = false;
  bool paused_ = false;
  size_t end_once_at_ = std::string::npos;
};

class FakeSink : public ByteSink {
 public:
  bool Write(const char* data, size_t size) override {
    if (writes.size() >= fail_after_writes_) return false;
    writes.emplace_back(data, size);
    return true;
  }
  // Recorded as one write; the parts, views into the writer's memory or
  // the caller's, are kept as well.
  bool WriteParts(const std::string_view* parts, size_t count) override {
    gathered.emplace_back(parts, parts + count);
    return ByteSink::WriteParts(parts, count);
  }
  void FailAfterWrites(size_t count) { fail_after_writes_ = count; }
  std::string text() const {
    std::string all;
    for (const std::string& piece : writes) all += piece;
    return all;
  }
  std::vector<std::string> writes;
  std::vector<std::vector<std::string_view>> gathered;

 private:
  size_t fail_after_writes_ = static_cast<size_t>(-1);
};

}  // namespace upcheat

#endif  // UPCHEAT_TEST_SUPPORT_H_
