// Tests of the output's guard that hold on every system.

#include "output_guard.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace upcheat {
namespace {

using Mode = OutputGuard::Mode;
using Opened = OutputGuard::Opened;

// A new output goes only where nothing is: a file that appeared at its
// name since the look-up is left as it was, for the question.
TEST(OutputGuardOpenTest, NewOutputNeverOpensAFileThatAppeared) {
  ScratchFolder folder;
  folder.Put("out.dat", "someone else's");
  OutputGuard guard;
  EXPECT_EQ(guard.Open(folder.Path("out.dat"), Mode::kCreate,
                       [](const FileId&) { return false; }),
            Opened::kTaken);
  EXPECT_EQ(folder.Get("out.dat"), "someone else's");
}

// An output refused once it is open: one that the run created goes, an
// existing one is left as it was. A replaced output that has gone since
// the question is created, and so goes too.
TEST(OutputGuardOpenTest, RefusedOutputGoesOnlyWhenTheRunCreatedIt) {
  static const struct {
    Mode mode;
    const char* old;  // null: no file
  } cases[] = {
      {Mode::kCreate, nullptr}, {Mode::kReplace, nullptr}, {Mode::kReplace, "old"}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    if (c.old != nullptr) folder.Put("out.dat", c.old);
    {
      OutputGuard guard;
      EXPECT_EQ(
          guard.Open(folder.Path("out.dat"), c.mode, [](const FileId&) { return true; }),
          Opened::kRefused);
    }
    std::string old = c.old != nullptr ? c.old : "";
    EXPECT_EQ(folder.Has("out.dat"), c.old != nullptr) << old;
    EXPECT_EQ(folder.Get("out.dat"), old);
  }
}

}  // namespace
}  // namespace upcheat
