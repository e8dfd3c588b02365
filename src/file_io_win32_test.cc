// Tests of what only the Windows files do.

#include <gtest/gtest.h>

#include "file_io.h"
#include "test_support.h"

namespace upcheat {
namespace {

// A file marked for deletion goes with its handle, whatever its name has
// become; a cleared mark keeps it.
TEST(FileTest, MarkedOutputGoesWithItsHandle) {
  ScratchFolder folder;
  File output;
  ASSERT_TRUE(output.OpenForWriting(folder.Path("out.dat")));
  ASSERT_TRUE(output.SetDeleteOnClose(true));
  ASSERT_TRUE(output.Write("part", 4));
  EXPECT_TRUE(output.Close());
  EXPECT_FALSE(folder.Has("out.dat"));

  File kept;
  ASSERT_TRUE(kept.OpenForWriting(folder.Path("kept.dat")));
  ASSERT_TRUE(kept.SetDeleteOnClose(true));
  ASSERT_TRUE(kept.SetDeleteOnClose(false));
  EXPECT_TRUE(kept.Close());
  EXPECT_TRUE(folder.Has("kept.dat"));
}

}  // namespace
}  // namespace upcheat
