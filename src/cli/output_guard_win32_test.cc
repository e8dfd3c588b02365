// Tests of what only the Windows guard does.

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "output_guard.h"

namespace upcheat {
namespace {

bool RefuseNothing(const FileId&) { return false; }

// The output is marked for deletion while it is written: it goes with its
// handle; a kept one stays.
TEST(OutputGuardTest, MarkedOutputGoesWithItsHandle) {
  ScratchFolder folder;
  {
    OutputGuard guard;
    ASSERT_EQ(
        guard.Open(folder.Path("out.dat"), OutputGuard::Mode::kCreate, RefuseNothing),
        OutputGuard::Opened::kYes);
    ASSERT_TRUE(guard.file().Write("part", 4));
  }
  EXPECT_FALSE(folder.Has("out.dat"));

  OutputGuard kept;
  ASSERT_EQ(kept.Open(folder.Path("kept.dat"), OutputGuard::Mode::kCreate, RefuseNothing),
            OutputGuard::Opened::kYes);
  ASSERT_TRUE(kept.file().Write("whole", 5));
  EXPECT_TRUE(kept.Keep());
  EXPECT_EQ(folder.Get("kept.dat"), "whole");
}

}  // namespace
}  // namespace upcheat
