// The output's guard on Linux and other POSIX systems: the removal by name,
// also from the signal handler.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "output_guard.h"

namespace upcheat {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The guarded output, the program's one piece of global state: the signal
// handler can reach it only through a global. guarded_path is set last,
// once the rest is in place, and cleared first.
struct GuardedOutput {
  std::string name;
  dev_t device;
  ino_t inode;
};
GuardedOutput guarded;
const char* volatile guarded_path = nullptr;
bool handlers_installed = false;
bool broken_pipe_ends_run = false;  // SIGPIPE was not ignored at the start

// Async-signal-safe: only lstat and unlink.
void RemoveIfStillOurs() {
  const char* path = guarded_path;
  struct stat now;
  if (path != nullptr && lstat(path, &now) == 0 && now.st_dev == guarded.device &&
      now.st_ino == guarded.inode)
    unlink(path);
}

extern "C" void OnInterrupt(int signal_number) {
  RemoveIfStillOurs();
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

// Holds the interrupting signals back for its lifetime.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : kSignals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

OutputGuard::Opened OutputGuard::Open(const std::string& name,
                                      const std::function<bool(const FileId&)>& refuse) {
  {
    InterruptsHeld hold;
    if (file_.OpenForWriting(name)) return TakeOver(name, refuse);
  }
  if (!file_.NeedsReader() || !file_.OpenFifoForWriting(name)) return Opened::kFailed;
  InterruptsHeld hold;
  return TakeOver(name, refuse);
}

// Anything but a regular file (a device, a FIFO) is never removed.
void OutputGuard::Guard(const std::string& name, const FileId& id) {
  InstallHandlers();
  if (!id.regular) return;
  guarded.name = ResolvedPath(name);
  guarded.device = static_cast<dev_t>(id.device);
  guarded.inode = static_cast<ino_t>(id.number);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guarded_path = guarded.name.c_str();
  guarded_ = true;
}

bool OutputGuard::Keep() {
  if (!file_.Close()) return false;
  guarded_path = nullptr;
  guarded_ = false;
  return true;
}

OutputGuard::~OutputGuard() {
  file_.Close();  // a failed close changes nothing: the file goes
  if (!guarded_) return;
  RemoveIfStillOurs();
  guarded_path = nullptr;
}

void TakeOverBrokenPipes() {
  struct sigaction previous;
  if (sigaction(SIGPIPE, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
    return;
  if (std::signal(SIGPIPE, SIG_IGN) != SIG_ERR) broken_pipe_ends_run = true;
}

void EndOnBrokenPipe() {
  if (!broken_pipe_ends_run) return;
  RemoveIfStillOurs();
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
}

}  // namespace upcheat
