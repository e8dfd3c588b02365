// A library for LD_PRELOAD that makes close() of a file whose name ends in
// ".close-fails" report an I/O error (after closing it), as a file system
// may when it writes the data out at the close. A test helper.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" int close(int fd) {
  static auto real_close = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
  char link[64];
  char name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t size = readlink(link, name, sizeof name - 1);
  int result = real_close(fd);
  const char kSuffix[] = ".close-fails";
  size_t suffix = sizeof kSuffix - 1;
  if (result == 0 && size >= static_cast<ssize_t>(suffix) &&
      std::memcmp(name + size - suffix, kSuffix, suffix) == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
