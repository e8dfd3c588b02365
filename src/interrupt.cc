#include "interrupt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#endif

namespace upcheat {

#ifdef _WIN32

namespace {

// Ctrl-C, Ctrl-Break and the console closed end the run with the code
// Windows gives an interrupted program; the closed handle removes the
// output. (Without this handler Wine reports such a run as a success.)
BOOL WINAPI OnConsoleEvent(DWORD) {
  const UINT kControlCExit = 0xC000013A;
  ExitProcess(kControlCExit);
}

}  // namespace

void ArmOutputRemoval(const std::string&, File& output) {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // Without the right to delete the file (opened without it) it stays.
  if (output.IsRegularFile()) output.SetDeleteOnClose(true);
}

bool KeepOutput(File& output) {
  return !output.IsMarkedForDeletion() || output.SetDeleteOnClose(false);
}

void RemoveOutput() {}

void TakeOverBrokenPipes() {}
void EndOnBrokenPipe() {}

InterruptsHeld::InterruptsHeld() {}
InterruptsHeld::~InterruptsHeld() {}

#else

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The armed output, the program's one piece of global state: the signal
// handler can reach it only through a global. armed_path is set last, once
// the rest is in place.
struct ArmedOutput {
  std::string name;
  dev_t device;
  ino_t inode;
};
ArmedOutput armed;
const char* volatile armed_path = nullptr;  // set while an output is armed
volatile sig_atomic_t handler_removes = 0;  // cleared once the output is kept
bool handlers_installed = false;
bool broken_pipe_ends_run = false;  // SIGPIPE was not ignored at the start

// Async-signal-safe: only lstat and unlink.
void RemoveIfStillOurs() {
  const char* path = armed_path;
  struct stat now;
  if (path != nullptr && lstat(path, &now) == 0 && now.st_dev == armed.device &&
      now.st_ino == armed.inode)
    unlink(path);
}

extern "C" void OnInterrupt(int signal_number) {
  if (handler_removes) RemoveIfStillOurs();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void InstallHandlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int signal_number : kSignals) {
    struct sigaction action = {};
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0 ||
        previous.sa_handler == SIG_IGN)
      continue;
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

// The name of the file itself, all symbolic links followed; `path` as it
// is when that cannot be found (then a link keeps its file).
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string name(resolved);
  free(resolved);
  return name;
}

}  // namespace

void ArmOutputRemoval(const std::string& path, File& output) {
  InstallHandlers();
  handler_removes = 0;
  armed_path = nullptr;
  struct stat info;
  if (fstat(output.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  armed.name = ResolvedPath(path);
  armed.device = info.st_dev;
  armed.inode = info.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed_path = armed.name.c_str();
  handler_removes = 1;
}

bool KeepOutput(File&) {
  handler_removes = 0;
  return true;
}

void RemoveOutput() {
  handler_removes = 0;
  RemoveIfStillOurs();
  armed_path = nullptr;
}

void TakeOverBrokenPipes() {
  struct sigaction previous;
  if (sigaction(SIGPIPE, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
    return;
  if (std::signal(SIGPIPE, SIG_IGN) != SIG_ERR) broken_pipe_ends_run = true;
}

void EndOnBrokenPipe() {
  if (!broken_pipe_ends_run) return;
  if (handler_removes) RemoveIfStillOurs();
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
}

InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kSignals) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}
InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

#endif

}  // namespace upcheat
