/*
 * Looks the output's name up first and puts the question only when something is found there; a
 * missing name or a failed look-up returns before the console is touched.
 */
#include "overwrite_check.h"

#include "file_io.h"

namespace upcheat {

Overwrite ExistFile(const std::string& path, Console& console) {
  switch (FindPath(path)) {
    case Lookup::kMissing:
      return Overwrite::kNew;
    case Lookup::kFailed:
      return Overwrite::kUnknown;
    case Lookup::kFound:
      break;
  }
  return AskToOverwrite(path, console);
}

Overwrite AskToOverwrite(const std::string& path, Console& console) {
  console.Say("\nFile '" + path + "' already exists ! ");
  console.Say("Do you want to overwrite it (y = YES) ? ");
  int answer = console.ReadAnswer();
  // Only the character ReadAnswer gives back counts, so an empty answer declines.
  return answer == 'y' || answer == 'Y' ? Overwrite::kAllowed : Overwrite::kDeclined;
}

}  // namespace upcheat
