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

#include "file_io_posix.h"
#include "output_guard.h"
#include "signals_held_posix.h"

namespace upcheat {

namespace {

// The signals whose default action ends the process, each of which ends a
// run as Ctrl-C does: a terminal's keys and its closing, kill, timers, the
// CPU-time limit, the signals of a program's own faults (sent with kill,
// or a fault of its own). Not among them:
// SIGKILL, which cannot be caught, and SIGPIPE and SIGXFSZ, which the run
// takes so that a write fails instead (TakeOverFailingWrites).
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef __linux__  // elsewhere these are missing or do not end a process
    SIGSTKFLT, SIGIO,   SIGPWR,
#endif
};

// Calls `call` with each ending signal, the real-time ones too.
template <typename Call>
void ForEachEndingSignal(Call call) {
  for (int signal_number : kEndingSignals) call(signal_number);
#ifdef SIGRTMIN
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    call(signal_number);
#endif
}

sigset_t EndingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  ForEachEndingSignal(
      [&signals](int signal_number) { sigaddset(&signals, signal_number); });
  return signals;
}

#ifdef O_PATH
const int kFolderOnly = O_PATH;  // needs no right to read the folder
#else
const int kFolderOnly = O_RDONLY;
#endif

// Symbolic links followed before a name is given up, as the kernel does.
const int kMaxLinks = 40;

// Times a replaced output is looked for again when it went and another
// file came in its place between two steps of the opening.
const int kOpenTries = 3;

// The output held where it lives (OutputGuard::HoldOutput), the program's
// one piece of global state: the signal handler can reach it only through
// a global. `armed` is set last, once
// the rest is in place, and cleared first.
struct GuardedOutput {
  int folder = -1;   // the folder that holds the file
  std::string name;  // the file's name in it
  int file = -1;     // the file, a descriptor of the guard's own
  dev_t device = 0;
  ino_t inode = 0;
};
GuardedOutput held_output;
const GuardedOutput* volatile armed = nullptr;
bool handlers_installed = false;
bool broken_pipe_ends_run = false;  // SIGPIPE was not ignored at the start

// Async-signal-safe, as everything the removal calls.
bool NameHoldsFile(const GuardedOutput& output) {
  struct stat now;
  return fstatat(output.folder, output.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == output.device && now.st_ino == output.inode;
}

// Empties the file, by the guard's own descriptor, whatever its name has
// become and whether or not that name can be removed (a folder the user
// may not change), so that no name of it shows a partial conversion; then
// removes its name while that still holds the file.
void Remove(const GuardedOutput& output) {
  [[maybe_unused]] int emptied = ftruncate(output.file, 0);  // nothing else to try
  if (NameHoldsFile(output)) unlinkat(output.folder, output.name.c_str(), 0);
}

void RemoveIfArmed() {
  const GuardedOutput* output = armed;
  if (output != nullptr) Remove(*output);
}

void Disarm() {
  armed = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (int* fd : {&held_output.file, &held_output.folder}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The default action again, and the signal let through at once, so that
// the run ends by this very signal (a core dumped where the default
// action dumps one), before any other that waits behind it.
[[noreturn]] void EndBy(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + signal_number);  // not reached: the default action ends the process
}

extern "C" void OnEndingSignal(int signal_number) {
  RemoveIfArmed();
  EndBy(signal_number);
}

// Only where the signal has its default action: one ignored at the start
// (as nohup starts a program) stays ignored, and a handler set up before
// (a sanitizer's) stays in place.
void InstallHandlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  struct sigaction action = {};
  action.sa_handler = OnEndingSignal;
  action.sa_mask = EndingSignals();  // one at a time: the first one ends the run
  ForEachEndingSignal([&action](int signal_number) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 &&
        (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL)
      sigaction(signal_number, &action, nullptr);
  });
}

// `path` cut into its folder and its last part ("a/b" into "a" and "b").
void SplitPath(const std::string& path, std::string& folder, std::string& last) {
  size_t slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  last = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens the folder of the file that `name` leads to, following symbolic
// links in its last part as the open does (each relative to the folder of
// the link) when `follow_links` says so, and gives the file's own name in
// that folder, also when nothing is there yet.
int OpenFolderOf(const std::string& name, std::string& last, bool follow_links) {
  int at = AT_FDCWD;
  std::string path = name, folder;
  for (int links = 0; links <= kMaxLinks; ++links) {
    SplitPath(path, folder, last);
    int next = openat(at, folder.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC);
    if (at != AT_FDCWD) close(at);
    if (next < 0) return -1;
    at = next;
    if (!follow_links) return at;
    char target[PATH_MAX];
    ssize_t size = readlinkat(at, last.c_str(), target, sizeof target);
    if (size < 0 && (errno == EINVAL || errno == ENOENT)) return at;  // no link
    if (size < 0 || static_cast<size_t>(size) == sizeof target) break;
    path.assign(target, static_cast<size_t>(size));
  }
  close(at);
  return -1;
}

void CloseHeldFolder() {
  if (held_output.folder >= 0) close(held_output.folder);
  held_output.folder = -1;
}

// How one try at opening the output ended. kWait: a FIFO that no one reads
// yet, or a file under another program's lease, which a blocking open
// waits for.
enum class Attempt { kOpened, kExists, kMissing, kWait, kFailed };

// Creates the output where `name` leads (through links in its last part
// when `follow_links` says so), and only where nothing is: the folder is
// held first, so the new file is found again by it whatever happens to the
// names above.
Attempt CreateOutput(const std::string& name, bool follow_links, int& fd) {
  held_output.folder = OpenFolderOf(name, held_output.name, follow_links);
  if (held_output.folder < 0) return Attempt::kFailed;
  do {
    fd = openat(held_output.folder, held_output.name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return Attempt::kOpened;
  Attempt attempt = errno == EEXIST ? Attempt::kExists : Attempt::kFailed;
  CloseHeldFolder();
  return attempt;
}

// Opens the output that exists at `name`, without waiting.
Attempt OpenExistingOutput(const std::string& name, int& fd) {
  fd = OpenRetried(name, O_WRONLY | O_NONBLOCK);
  if (fd < 0) {
    struct stat info;
    if (errno == ENOENT) return Attempt::kMissing;
    if (errno == EWOULDBLOCK ||
        (errno == ENXIO && stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)))
      return Attempt::kWait;
    return Attempt::kFailed;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    return Attempt::kOpened;
  close(fd);
  return Attempt::kFailed;
}

// One opening of the output as `mode` says, without waiting; `created`
// tells whether the file is this run's own. A replaced output that has
// gone since the question is made anew, through a link that leads nowhere
// too; when yet another file takes its place meanwhile, it is opened.
Attempt OpenWithoutWaiting(const std::string& name, OutputGuard::Mode mode, int& fd,
                           bool& created) {
  created = mode == OutputGuard::Mode::kCreate;
  if (created) return CreateOutput(name, false, fd);
  for (int tries = 0; tries < kOpenTries; ++tries) {
    Attempt attempt = OpenExistingOutput(name, fd);
    if (attempt != Attempt::kMissing) return attempt;
    attempt = CreateOutput(name, true, fd);
    created = attempt == Attempt::kOpened;
    if (attempt != Attempt::kExists) return attempt;
  }
  return Attempt::kFailed;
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

}  // namespace

OutputGuard::Opened OutputGuard::Open(const std::string& name, Mode mode,
                                      const std::function<bool(const FileId&)>& refuse) {
  name_ = name;
  Attempt attempt;
  {
    SignalsHeld signals_held(EndingSignals());
    int fd;
    attempt = OpenWithoutWaiting(name, mode, fd, created_);
    if (attempt == Attempt::kOpened) {
      file_.Adopt(fd);
      return TakeOver(refuse);
    }
  }
  if (attempt == Attempt::kExists) return Opened::kTaken;
  if (attempt != Attempt::kWait) return Opened::kFailed;
  // The wait for the FIFO's reader or the lease's end, which the ending
  // signals end.
  file_.Adopt(OpenRetried(name, O_WRONLY));
  if (file_.fd() < 0) return Opened::kFailed;
  SignalsHeld signals_held(EndingSignals());
  return TakeOver(refuse);
}

// Found by its folder and its name there, which must still hold the file
// that was opened; the guard's own descriptor of it can empty it after the
// run's is closed. A file this run created is looked for in the folder it
// was created in, any other by the name as given, else (a folder on the
// way renamed since the open) by the name the system keeps for the open
// file.
bool OutputGuard::HoldOutput() {
  held_output.device = static_cast<dev_t>(id_.device);
  held_output.inode = static_cast<ino_t>(id_.number);
  held_output.file = fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0);
  if (held_output.file < 0) return false;
  if (held_output.folder >= 0 && NameHoldsFile(held_output)) return true;
  auto found_at = [](const std::string& path) {
    CloseHeldFolder();
    held_output.folder = OpenFolderOf(path, held_output.name, true);
    return held_output.folder >= 0 && NameHoldsFile(held_output);
  };
  return found_at(name_) || found_at(PathOfDescriptor(file_.fd()));
}

// A file this run created is found by the folder it was created in, held
// from before it was there.
void OutputGuard::Abandon() {
  if (created_ && held_output.folder >= 0 && (id_.numbered || file_.Identify(id_))) {
    held_output.device = static_cast<dev_t>(id_.device);
    held_output.inode = static_cast<ino_t>(id_.number);
    if (NameHoldsFile(held_output))
      unlinkat(held_output.folder, held_output.name.c_str(), 0);
  }
  Disarm();
  output_held_ = false;
}

// Anything but a regular file (a device, a FIFO) is never removed.
void OutputGuard::Guard() {
  InstallHandlers();
  if (!id_.regular) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = &held_output;
  guarded_ = true;
}

// The name must still hold this run's file: a file that took it meanwhile
// or a folder removed means the conversion is nowhere to be found.
bool OutputGuard::Keep() {
  if (guarded_ && !NameHoldsFile(held_output)) return false;
  if (!file_.Close()) return false;
  if (output_held_) Disarm();
  output_held_ = guarded_ = false;
  return true;
}

OutputGuard::~OutputGuard() {
  file_.Close();  // a failed close changes nothing: the file goes
  if (guarded_) RemoveIfArmed();
  if (output_held_) Disarm();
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
  EndBy(SIGPIPE);
}

}  // namespace upcheat
