// What the POSIX files (file_io_posix.cc) offer beyond file_io.h, for the
// program's other POSIX files.

#ifndef UPCHEAT_FILE_IO_POSIX_H_
#define UPCHEAT_FILE_IO_POSIX_H_

#include <string>

#include "file_io.h"

namespace upcheat {

// open(2) of `name` with `flags` and O_CLOEXEC (mode 0666 for a file it
// creates), again when a signal interrupts it: the descriptor, or -1.
int OpenRetried(const std::string& name, int flags);

}  // namespace upcheat

#endif  // UPCHEAT_FILE_IO_POSIX_H_
