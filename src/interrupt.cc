#include "interrupt.h"

#include <csignal>

#include "file_io.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace upcheat {

namespace {

#ifdef _WIN32
using PathChar = wchar_t;
std::wstring NativePath(const std::string& utf8) { return WidePath(utf8); }
void RemoveNow(const wchar_t* path) { _wunlink(path); }
const int kSignals[] = {SIGINT, SIGTERM};
#else
using PathChar = char;
std::string NativePath(const std::string& path) { return path; }
void RemoveNow(const char* path) { unlink(path); }
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// The one piece of global state: the handler can only reach the path
// through a global. It is published only once the copy is complete.
std::basic_string<PathChar> watched_storage;
const PathChar* volatile watched_path = nullptr;
bool handlers_installed = false;

extern "C" void OnInterrupt(int signal_number) {
  const PathChar* path = watched_path;
  if (path != nullptr) RemoveNow(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void InstallHandlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int signal_number : kSignals) {
#ifdef _WIN32
    std::signal(signal_number, OnInterrupt);
#else
    struct sigaction action = {};
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0 ||
        previous.sa_handler == SIG_IGN)
      continue;
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
#endif
  }
}

}  // namespace

void ArmInterruptCleanup(const std::string& path) {
  InstallHandlers();
  watched_path = nullptr;
  watched_storage = NativePath(path);
  if (!path.empty()) watched_path = watched_storage.c_str();
}

void DisarmInterruptCleanup() { watched_path = nullptr; }

#ifdef _WIN32
InterruptsHeld::InterruptsHeld() {}
InterruptsHeld::~InterruptsHeld() {}
#else
InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kSignals) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}
InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
#endif

}  // namespace upcheat
