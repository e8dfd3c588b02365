#include "file_io.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace upcheat {
namespace {

// An interrupted run removes the output it is still writing; Windows only
// allows that when the file was opened shared for deletion.
TEST(FileTest, OutputCanBeRemovedWhileOpen) {
  ScratchFolder folder;
  File output;
  ASSERT_TRUE(output.CreateForWriting(folder.Path("out.dat")));
  ASSERT_TRUE(output.Write("part", 4));
  EXPECT_TRUE(RemoveFile(folder.Path("out.dat")));
  EXPECT_TRUE(output.Close());
  EXPECT_FALSE(folder.Has("out.dat"));
}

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
