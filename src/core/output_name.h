// The default output name: the program's rule, which the web page names
// its downloads by too.

#ifndef UPCHEAT_OUTPUT_NAME_H_
#define UPCHEAT_OUTPUT_NAME_H_

#include <string>

namespace upcheat {

// How names are written: Windows also separates folders with backslashes
// and may start a name with a drive (C:).
enum class PathStyle { kPosix, kWindows };
#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

// The input name with its file-name part cut at the first full stop (after
// any leading full stops) and ".out" put after it; the directory part is
// kept. Returns false when the file-name part is empty or only full stops.
bool MakeOutputName(const std::string& inputName, std::string& outputName,
                    PathStyle style = kNativePathStyle);
}  // namespace upcheat

#endif  // UPCHEAT_OUTPUT_NAME_H_
