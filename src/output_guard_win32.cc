// The output's guard on Windows: the open output is marked for deletion,
// and only a kept output is unmarked.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "output_guard.h"

namespace upcheat {

namespace {

// While set, the file is removed when its last handle closes, also when
// the process is ended from outside.
bool SetDeleteOnClose(const File& file, bool remove) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = remove;
  return SetFileInformationByHandle(OsHandle(file), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Removes the file that `name` leads to (a link followed) while it is the
// file `id`: opened again for deletion alone, looked at through that very
// handle and marked, so that its close removes it.
void RemoveIfSameFile(const std::string& name, const FileId& id) {
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(Utf16(name).c_str(), DELETE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(handle);
    return;
  }
  File file(fd);
  FileId now;
  if (file.Identify(now) && SameFile(now, id)) SetDeleteOnClose(file, true);
}

// Ctrl-C, Ctrl-Break and the console closed end the run with the code
// Windows gives an interrupted program; the closed handle removes the
// output. (Without this handler Wine reports such a run as a success.)
BOOL WINAPI OnConsoleEvent(DWORD) {
  const UINT kControlCExit = 0xC000013A;
  ExitProcess(kControlCExit);
}

}  // namespace

// Windows has no signals to hold: the delete mark covers every way the
// process can end.
OutputGuard::Opened OutputGuard::Open(const std::string& name,
                                      const std::function<bool(const FileId&)>& refuse) {
  if (!file_.OpenForWriting(name)) return Opened::kFailed;
  return TakeOver(name, refuse);
}

// The handle is the file, wherever its name goes.
bool OutputGuard::Hold() { return true; }

// A file opened without the right to delete it (the user lacks it, or
// another program holds it open and does not share its deletion) is not
// marked; a failed run then empties it and removes it by name.
void OutputGuard::Guard() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  guarded_ = held_ && SetDeleteOnClose(file_, true);
}

// A file marked for deletion cannot be opened by name, so the mark is
// cleared before the name is looked at; from there on a failure removes the
// file by its name, and only while that still holds it.
bool OutputGuard::Keep() {
  if (guarded_ && !SetDeleteOnClose(file_, false)) return false;
  guarded_ = false;
  FileId now;
  if (held_ && !(IdentifyPath(name_, now) == Lookup::kFound && SameFile(now, id_)))
    return false;
  if (!file_.Close()) return false;
  held_ = false;
  return true;
}

// An output that was not kept is emptied first, so that no other link of
// it keeps a partial conversion; the close removes a marked file, and an
// unmarked one, or one whose close failed, goes by its name while that
// still holds it.
OutputGuard::~OutputGuard() {
  if (held_) file_.Truncate();
  file_.Close();
  if (held_ && !guarded_) RemoveIfSameFile(name_, id_);
}

void TakeOverFailingWrites() {}

void EndOnBrokenPipe() {}

}  // namespace upcheat
