/*
 * Runs File and the look-ups by name against real files in a scratch folder. Identity ties the
 * tests together: an open descriptor and a path are each turned into a FileId, and SameFile
 * compares the two. The expectations hold for the POSIX and the Windows implementation alike.
 */
#include "file_io.h"

#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"

namespace upcheat {
namespace {

// False also when either file cannot be identified or has no numbers.
bool Same(const File& a, const File& b) {
  FileId first, second;
  return a.Identify(first) && b.Identify(second) && SameFile(first, second);
}

// The output is opened untouched, so that it can still be compared with
// the input; only Truncate() empties it.
TEST(FileTest, OutputKeepsItsContentsUntilTruncated) {
  ScratchFolder folder;
  folder.Put("out.dat", "old contents");
  File input, output;
  ASSERT_TRUE(input.OpenForReading(folder.Path("out.dat")));
  ASSERT_TRUE(output.OpenForWriting(folder.Path("out.dat")));
  EXPECT_TRUE(Same(output, input));
  EXPECT_TRUE(output.Close());
  EXPECT_EQ(folder.Get("out.dat"), "old contents");

  ASSERT_TRUE(output.OpenForWriting(folder.Path("out.dat")));
  ASSERT_TRUE(output.Truncate());
  // Shorter than the old text on purpose: without the Truncate() the file would read "new
  // contents".
  ASSERT_TRUE(output.Write("new", 3));
  EXPECT_TRUE(output.Close());
  EXPECT_EQ(folder.Get("out.dat"), "new");

  File created;
  ASSERT_TRUE(created.OpenForWriting(folder.Path("created.dat")));
  // `input` still holds out.dat open, so the new file cannot have been given its number.
  EXPECT_FALSE(Same(created, input));
  EXPECT_TRUE(created.Close());
  EXPECT_TRUE(folder.Has("created.dat"));
}

TEST(FileTest, KnowsItselfUnderAnotherName) {
  ScratchFolder folder;
  folder.Put("in.dat", "x");
  File input;
  ASSERT_TRUE(input.OpenForReading(folder.Path("in.dat")));
  FileId mine, named;
  ASSERT_TRUE(input.Identify(mine));
  EXPECT_TRUE(mine.regular);
  ASSERT_EQ(IdentifyPath(folder.Path("./in.dat"), named), Lookup::kFound);
  EXPECT_TRUE(SameFile(mine, named));
  // The same contents as in.dat, so only the file's numbers can tell the two apart.
  folder.Put("other.dat", "x");
  ASSERT_EQ(IdentifyPath(folder.Path("other.dat"), named), Lookup::kFound);
  EXPECT_FALSE(SameFile(mine, named));
  EXPECT_FALSE(input.IsFolder());
}

// Only "no such file" makes a file missing; any other failed look-up
// leaves it unknown.
TEST(FileTest, LookUpTellsMissingFromFailed) {
  ScratchFolder folder;
  folder.Put("file", "x");
  static const struct {
    const char* name;
    Lookup found;
  } cases[] = {
      {"file", Lookup::kFound},
      {"missing", Lookup::kMissing},
      {"missing/below", Lookup::kMissing},
      {"file/below", Lookup::kMissing},  // a file where a folder should be
  };
  FileId id;
  for (const auto& c : cases) {
    EXPECT_EQ(FindPath(folder.Path(c.name)), c.found) << c.name;
    EXPECT_EQ(IdentifyPath(folder.Path(c.name), id), c.found) << c.name;
  }
  // Here the system must report an error other than the not-found ones that MissingOrFailed()
  // turns into kMissing.
  std::string unknowable = folder.Path(kUnknowableName);
  EXPECT_EQ(FindPath(unknowable), Lookup::kFailed);
  EXPECT_EQ(IdentifyPath(unknowable, id), Lookup::kFailed);
}

}  // namespace
}  // namespace upcheat
