// The output's guard on Windows: the open output is marked for deletion,
// and only a kept output is unmarked.

#include <fcntl.h>
#include <windows.h>

#include "file_io_win32.h"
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
  HANDLE handle = CreateFileW(Utf16(name).c_str(), DELETE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  File file(DescriptorOf(handle, _O_RDONLY));
  if (file.fd() < 0) return;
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

// Times a replaced output is looked for again when it went and another
// file came in its place between two steps of the opening.
const int kOpenTries = 3;

}  // namespace

// Windows has no signals to hold: the delete mark covers every way the
// process can end. A replaced output that has gone since the question is
// made anew; when yet another file takes its place meanwhile, it is opened.
OutputGuard::Opened OutputGuard::Open(const std::string& name, Mode mode,
                                      const std::function<bool(const FileId&)>& refuse) {
  name_ = name;
  bool create_new = mode == Mode::kCreate;
  for (int tries = 0; tries < kOpenTries; ++tries) {
    switch (OpenOutput(file_, name, create_new)) {
      case Opening::kOpened:
        created_ = create_new;
        return TakeOver(refuse);
      case Opening::kExists:
        if (mode == Mode::kCreate) return Opened::kTaken;
        create_new = false;
        break;
      case Opening::kMissing:
        create_new = true;
        break;
      case Opening::kFailed:
        return Opened::kFailed;
    }
  }
  return Opened::kFailed;
}

// The handle is the file, wherever its name goes.
bool OutputGuard::HoldOutput() { return true; }

// A file this run created goes with its handle, else by its name while
// that still holds it.
void OutputGuard::Abandon() {
  output_held_ = false;
  if (!created_ || SetDeleteOnClose(file_, true)) return;
  file_.Close();
  if (id_.numbered) RemoveIfSameFile(name_, id_);
}

// A file opened without the right to delete it (the user lacks it, or
// another program holds it open and does not share its deletion) is not
// marked; a failed run then empties it and removes it by name.
void OutputGuard::Guard() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  guarded_ = output_held_ && SetDeleteOnClose(file_, true);
}

// A file marked for deletion cannot be opened by name, so the mark is
// cleared before the name is looked at; from there on a failure removes the
// file by its name, and only while that still holds it.
bool OutputGuard::Keep() {
  if (guarded_ && !SetDeleteOnClose(file_, false)) return false;
  guarded_ = false;
  FileId now;
  if (output_held_ && !(IdentifyPath(name_, now) == Lookup::kFound && SameFile(now, id_)))
    return false;
  if (!file_.Close()) return false;
  output_held_ = false;
  return true;
}

// An output that was not kept is emptied first, so that no other link of
// it keeps a partial conversion; the close removes a marked file, and an
// unmarked one, or one whose close failed, goes by its name while that
// still holds it.
OutputGuard::~OutputGuard() {
  if (output_held_) file_.Truncate();
  file_.Close();
  if (output_held_ && !guarded_) RemoveIfSameFile(name_, id_);
}

void TakeOverFailingWrites() {}

void EndOnBrokenPipe() {}

}  // namespace upcheat
