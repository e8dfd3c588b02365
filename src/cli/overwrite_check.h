// The question before an existing output is replaced, on the console.

#ifndef UPCHEAT_OVERWRITE_CHECK_H_
#define UPCHEAT_OVERWRITE_CHECK_H_

#include <string>

#include "console.h"

namespace upcheat {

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

#endif  // UPCHEAT_OVERWRITE_CHECK_H_
