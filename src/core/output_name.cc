#include "output_name.h"

namespace upcheat {

namespace {

// Where the file-name part of `name` begins: after the last directory
// separator, and in Windows names also after a drive prefix such as C:.
size_t FileNameStart(const std::string& name, PathStyle style) {
  bool windows = style == PathStyle::kWindows;
  size_t start = name.find_last_of(windows ? "/\\" : "/");
  if (start != std::string::npos) return start + 1;
  return windows && name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

}  // namespace

bool MakeOutputName(const std::string& inputName, std::string& outputName,
                    PathStyle style) {
  size_t file_start = FileNameStart(inputName, style);
  size_t stem_start = inputName.find_first_not_of('.', file_start);
  if (stem_start == std::string::npos) return false;
  size_t stem_end = inputName.find('.', stem_start);
  if (stem_end == std::string::npos) stem_end = inputName.size();
  outputName = inputName.substr(0, file_start) +
               inputName.substr(stem_start, stem_end - stem_start) + ".out";
  return true;
}

}  // namespace upcheat
