/*
 * Derives an output name from the input's name and, for a path that is already taken, lets the
 * console user decide whether it may be overwritten.
 */
#include "output_name.h"

#include "file_io.h"

namespace upcheat {

namespace {

// Where the file-name part of `name` begins: after the last directory
// separator, and on Windows also after a drive prefix such as C:.
size_t FileNameStart(const std::string& name) {
#ifdef _WIN32
  const char* kSeparators = "/\\";
  size_t start = name.find_last_of(kSeparators);
  // "C:game.txt" has no separator, so the name starts at 2 and the drive prefix stays out of the
  // stem.
  if (start == std::string::npos && name.size() >= 2 && name[1] == ':') return 2;
#else
  const char* kSeparators = "/";
  size_t start = name.find_last_of(kSeparators);
#endif
  return start == std::string::npos ? 0 : start + 1;
}

}  // namespace

bool MakeOutputName(const std::string& inputName, std::string& outputName) {
  size_t file_start = FileNameStart(inputName);
  // Leading dots are dropped and the stem ends at the next dot: "dir/..game.v1.txt" gives
  // "dir/game.out". With nothing but dots, or nothing at all, after the directory, it fails and
  // leaves outputName untouched.
  size_t stem_start = inputName.find_first_not_of('.', file_start);
  if (stem_start == std::string::npos) return false;
  size_t stem_end = inputName.find('.', stem_start);
  if (stem_end == std::string::npos) stem_end = inputName.size();
  outputName = inputName.substr(0, file_start) +
               inputName.substr(stem_start, stem_end - stem_start) + ".out";
  return true;
}

Overwrite ExistFile(const std::string& path, Console& console) {
  switch (FindPath(path)) {
    case Lookup::kMissing:
      return Overwrite::kAllowed;
    case Lookup::kFailed:
      return Overwrite::kUnknown;
    case Lookup::kFound:
      break;
  }
  console.Say("\nFile '" + path + "' already exists ! ");
  console.Say("Do you want to overwrite it (y = YES) ? ");
  int answer = console.ReadAnswer();
  // End of input (-1) or a bare Enter counts as a refusal.
  return answer == 'y' || answer == 'Y' ? Overwrite::kAllowed : Overwrite::kDeclined;
}

}  // namespace upcheat
