// A library for LD_PRELOAD that makes things happen to a file at the worst
// moment, by the end of its name (a test helper):
//   *.moves-away       another program renames it (to NAME.moved) just
//                      before unlinkat() removes its name;
//   *.appears          another program creates it (with "someone else's"
//                      in it) just before openat() creates it exclusively;
//   *.truncate-fails   ftruncate() of it reports an I/O error.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Nothing here allocates: ftruncate() and unlinkat() are called from the
// program's signal handler too.
namespace {

template <typename Function>
Function* Real(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

bool EndsWith(const char* name, size_t size, const char* suffix) {
  size_t length = std::strlen(suffix);
  return size >= length && std::memcmp(name + size - length, suffix, length) == 0;
}

bool EndsWith(const char* name, const char* suffix) {
  return EndsWith(name, std::strlen(name), suffix);
}

bool NameEndsWith(int fd, const char* suffix) {
  char link[64];
  char name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t size = readlink(link, name, sizeof name);
  return size > 0 && EndsWith(name, static_cast<size_t>(size), suffix);
}

void CreateAsAnotherProgram(int folder, const char* name) {
  static auto real_openat = Real<int(int, const char*, int, ...)>("openat");
  int fd = real_openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char kText[] = "someone else's";
  [[maybe_unused]] ssize_t written = write(fd, kText, sizeof kText - 1);
  close(fd);
}

using OpenAtCall = int(int, const char*, int, ...);

int OpenAt(OpenAtCall* real, int folder, const char* name, int flags, mode_t mode) {
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && EndsWith(name, ".appears"))
    CreateAsAnotherProgram(folder, name);
  return real(folder, name, flags, mode);
}

template <typename Offset>
int Truncate(int (*real)(int, Offset), int fd, Offset length) {
  if (NameEndsWith(fd, ".truncate-fails")) {
    errno = EIO;
    return -1;
  }
  return real(fd, length);
}

mode_t ModeOf(int flags, va_list& arguments) {
  return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned int))
                                : 0;
}

}  // namespace

extern "C" int unlinkat(int folder, const char* name, int flags) {
  static auto real_unlinkat = Real<int(int, const char*, int)>("unlinkat");
  char moved[4096];
  if (EndsWith(name, ".moves-away") &&
      std::snprintf(moved, sizeof moved, "%s.moved", name) <
          static_cast<int>(sizeof moved))
    renameat(folder, name, folder, moved);
  return real_unlinkat(folder, name, flags);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Real<OpenAtCall>("openat");
  return OpenAt(real, folder, name, flags, mode);
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  static auto real = Real<OpenAtCall>("openat64");
  return OpenAt(real, folder, name, flags, mode);
}

extern "C" int ftruncate(int fd, off_t length) {
  static auto real = Real<int(int, off_t)>("ftruncate");
  return Truncate(real, fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length) {
  static auto real = Real<int(int, off64_t)>("ftruncate64");
  return Truncate(real, fd, length);
}
