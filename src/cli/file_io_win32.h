// What the Windows files (file_io_win32.cc) offer beyond file_io.h, for
// the program's other Windows files: handles, UTF-16 names and the
// output's opening.

#ifndef UPCHEAT_FILE_IO_WIN32_H_
#define UPCHEAT_FILE_IO_WIN32_H_

#include <windows.h>

#include <string>

#include "file_io.h"

namespace upcheat {

// Files are opened shared for reading, writing and deletion, as files are
// on Linux.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The Windows handle of the open file.
HANDLE OsHandle(const File& file);

// A descriptor of the C runtime over `handle`, in binary mode, or -1 (the
// handle then closed).
int DescriptorOf(HANDLE handle, int flags);

// UTF-8 text (names, messages) as the UTF-16 that Windows' calls take.
std::wstring Utf16(const std::string& utf8);

// How the output's opening ended: kExists, a new file was asked for and
// something is at the name; kMissing, an existing one was and nothing is.
enum class Opening { kOpened, kExists, kMissing, kFailed };

// Opens the output into `file` as File::OpenForWriting does, but only as a
// new file (`create_new`) or only as one that exists.
Opening OpenOutput(File& file, const std::string& name, bool create_new);

}  // namespace upcheat

#endif  // UPCHEAT_FILE_IO_WIN32_H_
