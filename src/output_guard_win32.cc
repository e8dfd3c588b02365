// The output's guard on Windows: the open output is marked for deletion,
// and only a kept output is unmarked.

#include <windows.h>

#include "output_guard.h"

namespace upcheat {

namespace {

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

// Without the right to delete the file (opened without it) it stays.
void OutputGuard::Guard(const std::string&, const FileId& id) {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  guarded_ = id.regular && file_.SetDeleteOnClose(true);
}

bool OutputGuard::Keep() {
  if (guarded_ && !file_.SetDeleteOnClose(false)) return false;
  guarded_ = false;
  return file_.Close();
}

// The close removes a marked file.
OutputGuard::~OutputGuard() { file_.Close(); }

void TakeOverBrokenPipes() {}

void EndOnBrokenPipe() {}

}  // namespace upcheat
