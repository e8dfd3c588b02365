/*
 * Runs MakeOutputName over a table of input names, under the path styles listed for each row. The
 * style is passed explicitly, so the Windows and POSIX rules are both checked on whatever platform
 * the test is built for.
 */
#include "output_name.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace upcheat {
namespace {

TEST(MakeOutputNameTest, CutsFileNamePartAtFirstFullStop) {
  const auto kBoth = {PathStyle::kPosix, PathStyle::kWindows};
  const auto kPosix = {PathStyle::kPosix};
  const auto kWindows = {PathStyle::kWindows};
  // Rows limited to one style are names that the two rules split differently. In POSIX style
  // "C:.dat" is all file name and its stem is "C:"; in Windows style the file name would start
  // after the drive.
  static const struct {
    std::initializer_list<PathStyle> styles;
    std::string input;
    std::string output;  // empty: no default name
  } cases[] = {
      {kBoth, "cheat.dat", "cheat.out"},
      {kBoth, "cheat", "cheat.out"},
      {kBoth, "cheat.dat.bak", "cheat.out"},
      {kBoth, "cheat.out", "cheat.out"},
      {kBoth, ".hidden.dat", "hidden.out"},
      {kBoth, "./cheat.dat", "./cheat.out"},
      {kBoth, "../x/cheat.dat", "../x/cheat.out"},
      {kBoth, "sub.d/cheat.dat", "sub.d/cheat.out"},
      {kBoth, "/abs/dir/cheat.dat", "/abs/dir/cheat.out"},
      {kBoth, std::string(300, 'c') + ".dat", std::string(300, 'c') + ".out"},
      {kBoth, "..", ""},
      {kBoth, ".", ""},
      {kBoth, "dir/.", ""},
      {kBoth, "dir/", ""},
      {kBoth, "dir/...", ""},
      {kWindows, "C:cheat.dat", "C:cheat.out"},
      {kWindows, "C:\\games.d\\cheat.dat", "C:\\games.d\\cheat.out"},
      {kWindows, "a.b\\c/d.dat", "a.b\\c/d.out"},
      {kWindows, "C:", ""},
      {kPosix, "a.b\\c.dat", "a.out"},  // a backslash is an ordinary character here
      {kPosix, "C:cheat.dat", "C:cheat.out"},
      {kPosix, "C:.dat", "C:.out"},
  };
  for (const auto& c : cases) {
    for (PathStyle style : c.styles) {
      // The marker shows that a refused name leaves the caller's string untouched.
      std::string output = "unchanged";
      bool made = MakeOutputName(c.input, output, style);
      bool windows = style == PathStyle::kWindows;
      EXPECT_EQ(made, !c.output.empty()) << c.input << " windows " << windows;
      EXPECT_EQ(output, made ? c.output : "unchanged")
          << c.input << " windows " << windows;
    }
  }
}

}  // namespace
}  // namespace upcheat
