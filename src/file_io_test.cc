#include "file_io.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace upcheat {
namespace {

// The output is opened untouched, so that it can still be compared with
// the input; only Truncate() empties it.
TEST(FileTest, OutputKeepsItsContentsUntilTruncated) {
  ScratchFolder folder;
  folder.Put("out.dat", "old contents");
  File input, output;
  ASSERT_TRUE(input.OpenForReading(folder.Path("out.dat")));
  ASSERT_TRUE(output.OpenForWriting(folder.Path("out.dat")));
  EXPECT_TRUE(output.IsSameFileAs(input));
  EXPECT_TRUE(output.Close());
  EXPECT_EQ(folder.Get("out.dat"), "old contents");

  ASSERT_TRUE(output.OpenForWriting(folder.Path("out.dat")));
  ASSERT_TRUE(output.Truncate());
  ASSERT_TRUE(output.Write("new", 3));
  EXPECT_TRUE(output.Close());
  EXPECT_EQ(folder.Get("out.dat"), "new");

  File created;
  ASSERT_TRUE(created.OpenForWriting(folder.Path("created.dat")));
  EXPECT_FALSE(created.IsSameFileAs(input));
  EXPECT_TRUE(created.Close());
  EXPECT_TRUE(folder.Has("created.dat"));
}

#ifdef _WIN32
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
#endif

TEST(FileTest, KnowsItselfUnderAnotherName) {
  ScratchFolder folder;
  folder.Put("in.dat", "x");
  File input;
  ASSERT_TRUE(input.OpenForReading(folder.Path("in.dat")));
  EXPECT_TRUE(input.IsSameFileAs(folder.Path("./in.dat")));
  EXPECT_FALSE(input.IsSameFileAs(folder.Path("missing.dat")));
  EXPECT_TRUE(input.IsRegularFile());
  EXPECT_FALSE(input.IsFolder());
}

}  // namespace
}  // namespace upcheat
