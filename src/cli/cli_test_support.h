// The program's tests' own helpers, over the core's fakes
// (test_support.h): a console of fakes, a scratch folder, and the names
// each system gives no file.

#ifndef UPCHEAT_CLI_TEST_SUPPORT_H_
#define UPCHEAT_CLI_TEST_SUPPORT_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "console.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace upcheat {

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

#endif  // UPCHEAT_CLI_TEST_SUPPORT_H_
