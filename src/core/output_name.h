// The default output name (output_name.cc) and the question before an
// existing file is replaced (overwrite_check.cc).

#ifndef UPCHEAT_OUTPUT_NAME_H_
#define UPCHEAT_OUTPUT_NAME_H_

#include <string>

#include "text_stream.h"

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

// kNew: nothing exists at the name, so the output is a new file.
// kUnknown: it cannot be told whether anything exists at the name.
enum class Overwrite { kNew, kAllowed, kDeclined, kUnknown };

// Asks before anything that exists at `path` is replaced; kDeclined when
// the user did not answer y or Y, so the file must be kept.
Overwrite ExistFile(const std::string& path, Console& console);

// The question alone, for a file found at `path` by other means (one that
// appeared where the look-up found nothing): kAllowed or kDeclined.
Overwrite AskToOverwrite(const std::string& path, Console& console);

}  // namespace upcheat

#endif  // UPCHEAT_OUTPUT_NAME_H_
