// In-memory byte ends for the tests: a source that serves its bytes in
// small pieces and a sink that records every write, both able to fail on
// demand.

#ifndef UPCHEAT_TEST_SUPPORT_H_
#define UPCHEAT_TEST_SUPPORT_H_

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "text_stream.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// A console of fakes: `answer` is what the user types.
struct FakeConsole {
  explicit FakeConsole(std::string answer = "", bool terminal = false)
      : typed(std::move(answer), 1),
        input(typed, 1),
        output(shown, 4096),
        errors(errors_shown, 0),
        console{input, output, errors, terminal} {}
  FakeSource typed;
  FakeSink shown;
  FakeSink errors_shown;
  TextReader input;
  TextWriter output;
  TextWriter errors;
  Console console;
};

// A file name whose look-up fails for another reason than a missing file,
// and the null device.
#ifdef _WIN32
const char kUnknowableName[] = "what?.out";  // not a valid name
const char kNullDevice[] = "NUL";
#else
const std::string kUnknowableName(300, 'x');  // a name too long
const char kNullDevice[] = "/dev/null";
#endif

// A symbolic link at `link` to `target`. libstdc++ makes none on Windows;
// the system call does.
inline void MakeSymlink(const std::filesystem::path& target,
                        const std::filesystem::path& link, std::error_code& error) {
#ifdef _WIN32
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  std::filesystem::create_symlink(target, link, error);
#endif
}

// A fresh folder for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("upcheat_test_" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool Has(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Path(name), ignored));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace upcheat

#endif  // UPCHEAT_TEST_SUPPORT_H_
