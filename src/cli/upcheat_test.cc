/*
 * Runs the whole driver in-process on a scripted console and checks its exit code, the text it
 * shows and the files it leaves in a scratch folder. RunWith serves the runs that need no more
 * than an answer fixed beforehand. Where the output's name must change hands between the first
 * checks and the opening, a test builds its own FakeConsole and makes the change from the on_read
 * hook, which fires while the overwrite question waits.
 */
#include "upcheat.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace upcheat {
namespace {

using namespace std::string_literals;

struct RunResult {
  int code;
  std::string shown;
  std::string errors;
};

// With the default empty answer a question that is asked is declined. No flush is needed before
// the texts are taken, because RunUpcheat flushes both output streams before it returns.
RunResult RunWith(const std::vector<std::string>& args, const std::string& answer = "") {
  FakeConsole fake(answer);
  int code = RunUpcheat(args, fake.console);
  return {code, fake.shown.text(), fake.errors_shown.text()};
}

TEST(RunUpcheatTest, RefusesBadCommandLines) {
  const std::string usage = "Syntax : prog <CheatFileIn> [<CheatFileOut>]\r\n\r\n";
  const std::string same = "Input and Output files must have a different name !\r\n\r\n";
  // The name made from "cheat.out" is "cheat.out" again, so a single word can end as the same
  // file. '{' is 123 and '[' is 91, 32 apart like 'a' and 'A': a fold reaching one past 'z' would
  // make them equal and give code 1, not 2. '`' (96) and '@' (64) test the other end in the same
  // way. Each pair comes both ways round because the two names are folded by separate statements.
  static const struct {
    std::vector<std::string> args;
    int code;
    std::string shown;
  } cases[] = {
      {{"prog"}, 99, usage},
      {{"prog", ""}, 99, usage},
      {{"prog", "..", ""}, 99, usage},
      {{"prog", "dir/"}, 99, usage},
      {{"prog", "in.dat", "IN.DAT"}, 1, same},  // even though neither exists
      {{"prog", "cheat.out"}, 1, same},
      {{"prog", "zAz", "ZaZ"}, 1, same},  // each letter folds, the first too
      // Only letters fold, and every character counts: these names
      // differ, so the missing input is what stops the run.
      {{"prog", "a.dat", "b.dat"}, 2, "\r\nUnable to read 'a.dat' !\r\n\r\n"},
      {{"prog", "{", "["}, 2, "\r\nUnable to read '{' !\r\n\r\n"},
      {{"prog", "[", "{"}, 2, "\r\nUnable to read '[' !\r\n\r\n"},
      {{"prog", "`", "@"}, 2, "\r\nUnable to read '`' !\r\n\r\n"},
      {{"prog", "@", "`"}, 2, "\r\nUnable to read '@' !\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RunResult run = RunWith(c.args);
    EXPECT_EQ(run.code, c.code) << testing::PrintToString(c.args);
    EXPECT_EQ(run.shown, c.shown) << testing::PrintToString(c.args);
  }
  // Without even a program name, %p becomes nothing and the blanks on both sides of it remain,
  // hence the two spaces.
  EXPECT_EQ(RunWith({}).shown, "Syntax :  <CheatFileIn> [<CheatFileOut>]\r\n\r\n");
}

class RunUpcheatFilesTest : public testing::Test {
 protected:
  // Declared first, since the two names below are initialised from it in the order of declaration.
  ScratchFolder folder_;
  std::string in_ = folder_.Path("in.dat");
  // The name the driver makes from in_ when the command line gives no output.
  std::string out_ = folder_.Path("in.out");
};

TEST_F(RunUpcheatFilesTest, ConvertsToDefaultName) {
  folder_.Put("in.dat", "g:0:1:2:0:d\r\n;c\r\n");
  RunResult run = RunWith({"prog", in_});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.shown, "\r\nConverting '" + in_ + "' into '" + out_ +
                           "' .... \r\nConversion ended !\r\n\r\n");
  EXPECT_EQ(folder_.Get("in.out"), ":g:00000000:1:02:FFFFFFFF:d\r\n;c\r\n");
}

TEST_F(RunUpcheatFilesTest, UnreadableInputCreatesNothing) {
  // Some systems open a folder for reading like a file; OpenInput asks IsFolder as well, so that
  // it ends like a missing input.
  std::filesystem::create_directory(folder_.Path("folder.dat"));
  for (std::string input : {folder_.Path("missing.dat"), folder_.Path("folder.dat")}) {
    RunResult run = RunWith({"prog", input, out_}, "y\n");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.shown, "\r\nUnable to read '" + input + "' !\r\n\r\n");
    EXPECT_FALSE(folder_.Has("in.out"));
  }
}

TEST_F(RunUpcheatFilesTest, SameFileUnderAnotherSpellingIsRefused) {
  folder_.Put("in.dat", ";x\n");
  std::filesystem::create_directory(folder_.Path("sub"));
  // As text these names differ from in_, so CheckNames passes them. The comparison of file
  // identities stops the run before the question, which is why the "y" is never used and no
  // question is shown.
  for (std::string other : {folder_.Path("./in.dat"), folder_.Path("sub/../in.dat")}) {
    RunResult run = RunWith({"prog", in_, other}, "y\n");
    EXPECT_EQ(run.code, 1) << other;
    EXPECT_EQ(run.shown, "Input and Output files must have a different name !\r\n\r\n");
    EXPECT_EQ(folder_.Get("in.dat"), ";x\n");
  }
}

// Replaced, an old file shorter or longer than the conversion leaves
// nothing of itself behind.
TEST_F(RunUpcheatFilesTest, ExistingOutputIsReplacedOnlyAfterYes) {
  folder_.Put("in.dat", ";new\n");
  const std::string question =
      "\r\nFile '" + out_ + "' already exists ! Do you want to overwrite it (y = YES) ? ";
  // The conversion is the 6 bytes ";new\r\n": "old" has 3 and the other text 25, so the second
  // would show a tail if the old file were not cut.
  for (std::string old : {"old", "older than the conversion"}) {
    folder_.Put("in.out", old);
    RunResult kept = RunWith({"prog", in_}, "n\n");
    EXPECT_EQ(kept.code, 4);
    EXPECT_EQ(kept.shown, question + "\r\nFile '" + out_ + "' not overwritten !\r\n\r\n");
    EXPECT_EQ(folder_.Get("in.out"), old);

    RunResult replaced = RunWith({"prog", in_}, "y\n");
    EXPECT_EQ(replaced.code, 0);
    // Only the start is compared, as the progress and closing lines follow the question.
    EXPECT_EQ(replaced.shown.substr(0, question.size()), question);
    EXPECT_EQ(folder_.Get("in.out"), ";new\r\n") << old;
  }
}

namespace fs = std::filesystem;

// While the question waits, the output's name comes to hold the input. The
// check on the opened output still sees it, so the input is not emptied.
TEST_F(RunUpcheatFilesTest, OutputThatBecomesTheInputWhileAskedIsRefused) {
  static const struct {
    const char* how;
    void (*link)(const fs::path& target, const fs::path& link, std::error_code& error);
  } cases[] = {
      {"hard link", fs::create_hard_link},
      {"symbolic link", MakeSymlink},
  };
  for (const auto& c : cases) {
    folder_.Put("in.dat", ";x\n");
    folder_.Put("in.out", "old");
    FakeConsole fake("y\n");
    std::error_code linked;
    bool made = false;
    // By now the look-up has found the old file and CheckSharedFiles has passed it; only the
    // comparison inside OpenOutput can still notice the link.
    fake.typed.on_read = [&] {
      fs::remove(out_);
      c.link(in_, out_, linked);
      // Looks at the link itself and does not follow it, so this tells whether a link was made,
      // whatever it points to.
      made = fs::exists(fs::symlink_status(out_));
      fake.typed.on_read = nullptr;
    };
    int code = RunUpcheat({"prog", in_}, fake.console);
    ASSERT_FALSE(linked) << c.how << ": " << linked.message();
    if (!made) {  // Wine claims links it never makes
      std::cout << "no " << c.how << " made here; case skipped\n";
      continue;
    }
    EXPECT_EQ(code, 1) << c.how;
    EXPECT_EQ(fake.shown.text(),
              "\r\nFile '" + out_ +
                  "' already exists ! Do you want to overwrite it (y = YES) ? "
                  "Input and Output files must have a different name !\r\n\r\n")
        << c.how;
    EXPECT_EQ(folder_.Get("in.dat"), ";x\n") << c.how;
    // Left in place, the link would let the next round's Put of in.out write "old" into in.dat.
    fs::remove(out_);
  }
}

// A console stream that writes into the input or the output (`>> out`,
// `2>> in`) refuses the run, and says nothing into that file. Another
// file, or a device, may take the messages.
TEST_F(RunUpcheatFilesTest, ConsoleThatIsOneOfTheFilesRefusesTheRun) {
  const std::string same = "Input and Output files must have a different name !\r\n\r\n";
  static const struct {
    bool on_output;  // the stream is standard output, else standard error
    const char* file;
    int code;
  } cases[] = {
      {true, "in.out", 1},  {true, "in.dat", 1}, {false, "in.out", 1},
      {false, "in.dat", 1}, {true, "log", 0},    {false, "log", 0},
      {true, nullptr, 0},  // the null device
  };
  for (const auto& c : cases) {
    std::string name = c.file != nullptr ? folder_.Path(c.file) : kNullDevice;
    folder_.Put("in.dat", ";x\n");
    folder_.Put("in.out", "old");
    folder_.Put("log", "");
    File stream;
    // The expectations on the old contents need this opening to leave what the file holds.
    ASSERT_TRUE(stream.OpenForWriting(name)) << name;
    // The streams left null count as no file, so each case tests one stream alone.
    ConsoleFiles files;
    (c.on_output ? files.output : files.errors) = &stream;
    FakeConsole fake("y\n");
    int code = RunUpcheat({"prog", in_}, fake.console, files);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(code, c.code) << name << " " << c.on_output;
    if (c.code == 1) {
      // A silenced standard output shows nothing, not even the refusal. When standard error is the
      // shared stream, the refusal still appears on standard output, and without a question, since
      // the check comes before it.
      EXPECT_EQ(fake.shown.text(), c.on_output ? "" : same) << name;
      EXPECT_EQ(folder_.Get("in.out"), "old") << name;
    }
    EXPECT_EQ(folder_.Get("in.dat"), ";x\n") << name;
  }
}

// The output's name comes to hold the console's file while the question
// waits: the check on the opened output still refuses it.
TEST_F(RunUpcheatFilesTest, OutputThatBecomesTheConsoleWhileAskedIsRefused) {
  folder_.Put("in.dat", ";x\n");
  folder_.Put("in.out", "old");
  folder_.Put("log", "earlier messages");
  File log;
  ASSERT_TRUE(log.OpenForWriting(folder_.Path("log")));
  FakeConsole fake("y\n");
  fake.typed.on_read = [&] {
    fs::remove(out_);
    fs::create_hard_link(folder_.Path("log"), out_);
    fake.typed.on_read = nullptr;
  };
  // The log is given as standard error. At the first check it is neither in.dat nor in.out, so the
  // run gets as far as the question.
  EXPECT_EQ(RunUpcheat({"prog", in_}, fake.console, ConsoleFiles{nullptr, &log}), 1);
  EXPECT_TRUE(log.Close());
  // Unchanged text shows that opening the output under its new name did not empty the log.
  EXPECT_EQ(folder_.Get("log"), "earlier messages");
}

TEST_F(RunUpcheatFilesTest, UnwritableOutputIsReported) {
  folder_.Put("in.dat", ";x\n");
  std::string output = folder_.Path("no/such/dir.out");
  // Nothing can be made in a folder that does not exist. The output is opened before the progress
  // line is said, so the error is all that is shown.
  RunResult run = RunWith({"prog", in_, output});
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.shown, "\r\nUnable to write '" + output + "' !\r\n\r\n");
}

}  // namespace
}  // namespace upcheat
