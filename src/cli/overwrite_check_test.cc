#include "overwrite_check.h"

#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"

namespace upcheat {
namespace {

TEST(ExistFileTest, MissingFileAsksNothing) {
  ScratchFolder folder;
  FakeConsole fake("y");
  EXPECT_EQ(ExistFile(folder.Path("missing.out"), fake.console), Overwrite::kNew);
  fake.output.Flush();
  EXPECT_EQ(fake.shown.text(), "");
  EXPECT_EQ(fake.typed.consumed(), 0u);
}

// A name that cannot be looked up may still hold a file: it is neither
// taken as missing nor asked about.
TEST(ExistFileTest, FailedLookUpIsNoMissingFile) {
  ScratchFolder folder;
  FakeConsole fake("y");
  EXPECT_EQ(ExistFile(folder.Path(kUnknowableName), fake.console), Overwrite::kUnknown);
  fake.output.Flush();
  EXPECT_EQ(fake.shown.text(), "");
  EXPECT_EQ(fake.typed.consumed(), 0u);
}

// A symbolic link to a missing file exists: it is asked about, so that the
// run does not write through it unasked.
TEST(ExistFileTest, LinkToMissingFileIsAskedAbout) {
  ScratchFolder folder;
  std::error_code linked;
  MakeSymlink(folder.Path("missing.dat"), folder.Path("link.out"), linked);
  if (linked || !folder.Has("link.out")) GTEST_SKIP() << "no symbolic link made here";
  FakeConsole fake("");
  EXPECT_EQ(ExistFile(folder.Path("link.out"), fake.console), Overwrite::kDeclined);
  fake.output.Flush();
  EXPECT_NE(fake.shown.text().find("already exists !"), std::string::npos);
}

TEST(ExistFileTest, OnlyAnAnswerStartingWithYReplaces) {
  static const struct {
    std::string answer;
    bool keep;
  } cases[] = {
      {"y\n", false}, {"Y\r\n", false}, {"yes\n", false}, {"\ry", false},  {"n\n", true},
      {"\n", true},   {"", true},       {" y\n", true},   {"\x1ay", true}, {"\r\n", true},
  };
  ScratchFolder folder;
  folder.Put("old.out", "keep me");
  for (const auto& c : cases) {
    FakeConsole fake(c.answer);
    EXPECT_EQ(ExistFile(folder.Path("old.out"), fake.console),
              c.keep ? Overwrite::kDeclined : Overwrite::kAllowed)
        << testing::PrintToString(c.answer);
    fake.output.Flush();
    EXPECT_EQ(fake.shown.text(), "\r\nFile '" + folder.Path("old.out") +
                                     "' already exists ! Do you want to overwrite "
                                     "it (y = YES) ? ");
  }
  EXPECT_EQ(folder.Get("old.out"), "keep me");
}

// Whatever standard output is, the whole question is out before the
// answer is read: a front end may wait for it before it answers.
TEST(ExistFileTest, QuestionIsShownBeforeAnswerIsRead) {
  ScratchFolder folder;
  folder.Put("old.out", "");
  for (bool terminal : {true, false}) {
    FakeConsole fake("y\n", terminal);
    std::string shown_at_read;
    fake.typed.on_read = [&] { shown_at_read = fake.shown.text(); };
    ExistFile(folder.Path("old.out"), fake.console);
    EXPECT_EQ(shown_at_read,
              "\r\nFile '" + folder.Path("old.out") +
                  "' already exists ! Do you want to overwrite it (y = YES) ? ")
        << terminal;
  }
}

}  // namespace
}  // namespace upcheat
