// The output's guard on Linux and other POSIX systems: the file is held by
// its folder's descriptor and its name there, so that it is found again
// whatever happens to the names above it, also from the signal handler.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "output_guard.h"

namespace upcheat {

namespace {

// The signals that end a run as Ctrl-C does: Ctrl-C, Ctrl-\, kill, a closed
// terminal and the CPU-time limit.
const int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXCPU};

#ifdef O_PATH
const int kFolderOnly = O_PATH;  // needs no right to read the folder
#else
const int kFolderOnly = O_RDONLY;
#endif

// Symbolic links followed before a name is given up, as the kernel does.
const int kMaxLinks = 40;

// The guarded output, the program's one piece of global state: the signal
// handler can reach it only through a global. `armed` is set last, once
// the rest is in place, and cleared first.
struct GuardedOutput {
  int folder = -1;   // the folder that holds the file
  std::string name;  // the file's name in it
  int file = -1;     // the file, a descriptor of the guard's own
  dev_t device = 0;
  ino_t inode = 0;
};
GuardedOutput held;
const GuardedOutput* volatile armed = nullptr;
bool handlers_installed = false;
bool broken_pipe_ends_run = false;  // SIGPIPE was not ignored at the start

// Async-signal-safe, as everything the removal calls.
bool NameHoldsFile(const GuardedOutput& output) {
  struct stat now;
  return fstatat(output.folder, output.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == output.device && now.st_ino == output.inode;
}

// Removes the file's name while it still holds the file; a file that other
// names keep is emptied first, so that no name shows a partial conversion.
void Remove(const GuardedOutput& output) {
  bool ours = NameHoldsFile(output);
  struct stat file;
  if (fstat(output.file, &file) == 0 && file.st_nlink > (ours ? 1u : 0u)) {
    [[maybe_unused]] int emptied = ftruncate(output.file, 0);  // nothing else to try
  }
  if (ours) unlinkat(output.folder, output.name.c_str(), 0);
}

void RemoveIfArmed() {
  const GuardedOutput* output = armed;
  if (output != nullptr) Remove(*output);
}

void Disarm() {
  armed = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (int* fd : {&held.file, &held.folder}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

extern "C" void OnInterrupt(int signal_number) {
  RemoveIfArmed();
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

// `path` cut into its folder and its last part ("a/b" into "a" and "b").
void SplitPath(const std::string& path, std::string& folder, std::string& last) {
  size_t slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  last = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens the folder of the file that `name` leads to, following symbolic
// links in its last part as the open did (each relative to the folder of
// the link), and gives the file's own name in that folder.
int OpenFolderOf(const std::string& name, std::string& last) {
  int at = AT_FDCWD;
  std::string path = name, folder;
  for (int links = 0; links <= kMaxLinks; ++links) {
    SplitPath(path, folder, last);
    int next = openat(at, folder.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC);
    if (at != AT_FDCWD) close(at);
    if (next < 0) return -1;
    at = next;
    char target[PATH_MAX];
    ssize_t size = readlinkat(at, last.c_str(), target, sizeof target);
    if (size < 0 && errno == EINVAL) return at;  // not a link: the file itself
    if (size < 0 || static_cast<size_t>(size) == sizeof target) break;
    path.assign(target, static_cast<size_t>(size));
  }
  close(at);
  return -1;
}

// Opens `name` for writing, creating it when it is missing, without
// waiting: a FIFO that no one reads yet, or a file that another process
// holds a lease on (which the open asks it to give up), fails with
// `must_wait` set.
int OpenWithoutWaiting(const std::string& name, bool& must_wait) {
  must_wait = false;
  int fd = OpenRetried(name, O_WRONLY | O_CREAT | O_NONBLOCK);
  if (fd < 0) {
    struct stat info;
    must_wait =
        errno == EWOULDBLOCK ||
        (errno == ENXIO && stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
  close(fd);
  return -1;
}

// The file's own name as the system keeps it for the descriptor (Linux),
// whatever became of the name it was opened by; empty when there is none.
std::string PathOfDescriptor(int fd) {
  char path[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t size = readlink(link.c_str(), path, sizeof path);
  if (size <= 0 || static_cast<size_t>(size) == sizeof path || path[0] != '/') return "";
  return std::string(path, static_cast<size_t>(size));
}

// Holds the interrupting signals back for its lifetime.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : kSignals) sigaddset(&signals, signal_number);
    sigprocmask(SIG_BLOCK, &signals, &previous_);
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
  bool must_wait;
  {
    InterruptsHeld hold;
    file_.Adopt(OpenWithoutWaiting(name, must_wait));
    if (file_.fd() >= 0) return TakeOver(name, refuse);
  }
  // The wait for the FIFO's reader or for the lease to go, which the
  // interrupting signals end.
  if (!must_wait) return Opened::kFailed;
  file_.Adopt(OpenRetried(name, O_WRONLY));
  if (file_.fd() < 0) return Opened::kFailed;
  InterruptsHeld hold;
  return TakeOver(name, refuse);
}

// Found by its folder and its name there, which must still hold the file
// that was opened; the guard's own descriptor of it can empty it after the
// run's is closed.
bool OutputGuard::Hold() {
  held.device = static_cast<dev_t>(id_.device);
  held.inode = static_cast<ino_t>(id_.number);
  held.file = fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0);
  auto found_at = [](const std::string& path) {
    held.folder = OpenFolderOf(path, held.name);
    if (held.folder >= 0 && held.file >= 0 && NameHoldsFile(held)) return true;
    if (held.folder >= 0) close(held.folder);
    held.folder = -1;
    return false;
  };
  // By the name as given, else (a folder on the way renamed since the
  // open) by the name the system keeps for the open file.
  if (found_at(name_) || found_at(PathOfDescriptor(file_.fd()))) return true;
  Disarm();
  return false;
}

// Anything but a regular file (a device, a FIFO) is never removed.
void OutputGuard::Guard() {
  InstallHandlers();
  if (!id_.regular) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = &held;
  guarded_ = true;
}

// The name must still hold this run's file: a file that took it meanwhile
// or a folder removed means the conversion is nowhere to be found.
bool OutputGuard::Keep() {
  if (guarded_ && !NameHoldsFile(held)) return false;
  if (!file_.Close()) return false;
  if (held_) Disarm();
  held_ = guarded_ = false;
  return true;
}

OutputGuard::~OutputGuard() {
  file_.Close();  // a failed close changes nothing: the file goes
  if (guarded_) RemoveIfArmed();
  if (held_) Disarm();
}

void TakeOverFailingWrites() {
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction previous;
  if (sigaction(SIGPIPE, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
    return;
  if (std::signal(SIGPIPE, SIG_IGN) != SIG_ERR) broken_pipe_ends_run = true;
}

void EndOnBrokenPipe() {
  if (!broken_pipe_ends_run) return;
  RemoveIfArmed();
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
}

}  // namespace upcheat
