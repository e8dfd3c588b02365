#include "console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace upcheat {
namespace {

// Redirected, one character of the answer is read, by the text rules. No
// answer is read at all while standard input is the file being converted.
TEST(ConsoleTest, ReadAnswerTakesOneCharacterWhenRedirected) {
  static const struct {
    std::string typed;
    bool allowed;
    int answer;
    size_t consumed;
  } cases[] = {
      {"yes\nnext", true, 'y', 1},
      {"\ryes", true, 'y', 2},
      {"yes\n", false, -1, 0},
  };
  for (const auto& c : cases) {
    FakeConsole fake(c.typed);
    fake.console.answers_allowed = c.allowed;
    EXPECT_EQ(fake.console.ReadAnswer(), c.answer) << testing::PrintToString(c.typed);
    EXPECT_EQ(fake.typed.consumed(), c.consumed) << testing::PrintToString(c.typed);
  }
}

// A terminal: each read gives the next piece, as the terminal hands over
// what was typed.
class FakeTerminal : public ByteSource {
 public:
  explicit FakeTerminal(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  long Read(char* buffer, size_t size) override {
    if (reads == pieces_.size()) return 0;
    const std::string& piece = pieces_[reads++];
    size_t count = std::min(size, piece.size());
    std::memcpy(buffer, piece.data(), count);
    return static_cast<long>(count);
  }
  size_t reads = 0;

 private:
  std::vector<std::string> pieces_;
};

// At a terminal the typed line is read to its end, so that nothing of it is
// left for the shell; CR ends it as LF does (Enter in a raw terminal), and
// Ctrl-C, a plain byte there, refuses.
TEST(ConsoleTest, ReadAnswerTakesTheLineTypedAtATerminal) {
  static const struct {
    std::vector<std::string> pieces;
    int answer;
    size_t reads;
  } cases[] = {
      {{"yes\n", "next\n"}, 'y', 1},
      {{"y\r\n", "next\r\n"}, 'y', 1},
      {{"y", "\r", "next"}, 'y', 2},
      {{"\r", "y\r"}, '\r', 1},
      {{"\n", "y\n"}, '\n', 1},
      {{"n", "o", "\r"}, 'n', 3},
      {{"y", "\x03", "\r"}, -1, 2},
      {{"y\x04", "\r"}, 'y', 1},
      {{"\x04", "y\r"}, '\x04', 1},
      {{"y"}, 'y', 1},
      {{}, -1, 0},
  };
  for (const auto& c : cases) {
    FakeConsole fake("y\n");
    FakeTerminal terminal(c.pieces);
    fake.console.terminal = &terminal;
    EXPECT_EQ(fake.console.ReadAnswer(), c.answer) << testing::PrintToString(c.pieces);
    EXPECT_EQ(terminal.reads, c.reads) << testing::PrintToString(c.pieces);
    EXPECT_EQ(fake.typed.consumed(), 0u);
  }
  FakeConsole fake;
  FakeTerminal terminal({"yes\n"});
  fake.console.terminal = &terminal;
  fake.console.answers_allowed = false;
  EXPECT_EQ(fake.console.ReadAnswer(), -1);
  EXPECT_EQ(terminal.reads, 0u);
}

}  // namespace
}  // namespace upcheat
