// Files and the console on Linux and other POSIX systems.

#include "file_io_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

// Every file may be larger than 2 GiB, also on 32-bit processors: without
// 64-bit offsets, stat fails for such a file and the checks on it with it.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

namespace upcheat {

int OpenRetried(const std::string& name, int flags) {
  int fd;
  do {
    fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

namespace {

void IdentifyStat(const struct stat& info, FileId& id) {
  id.device = static_cast<uint64_t>(info.st_dev);
  id.number = static_cast<uint64_t>(info.st_ino);
  id.numbered = true;
  id.regular = S_ISREG(info.st_mode);
}

// A stream that its owner made non-blocking (a standard stream shares its
// mode with the processes around it) refuses a read or a write for the
// moment with EAGAIN: waits until it has bytes, or room, again. False when
// the wait itself fails.
bool WaitForStream(int fd, short events) {
  pollfd stream = {fd, events, 0};
  int ready;
  do {
    ready = poll(&stream, 1, -1);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool MustWait(int fd, short events) {
  return (errno == EAGAIN || errno == EWOULDBLOCK) && WaitForStream(fd, events);
}

// "No such file" is the only failed look-up that says the file is missing.
Lookup MissingOrFailed() {
  return errno == ENOENT || errno == ENOTDIR ? Lookup::kMissing : Lookup::kFailed;
}

}  // namespace

// A close interrupted by a signal has still released the descriptor on
// Linux, so it is not retried.
File::~File() {
  if (fd_ >= 0) close(fd_);
}

bool File::OpenForReading(const std::string& name) {
  fd_ = OpenRetried(name, O_RDONLY);
  return fd_ >= 0;
}

// A FIFO that no one reads yet is waited for.
bool File::OpenForWriting(const std::string& name) {
  Adopt(OpenRetried(name, O_WRONLY | O_CREAT));
  return fd_ >= 0;
}

long File::Read(char* buffer, size_t size) {
  ssize_t count;
  do {
    count = read(fd_, buffer, size);
  } while (count < 0 && (errno == EINTR || MustWait(fd_, POLLIN)));
  return static_cast<long>(count);
}

bool File::Write(const char* data, size_t size) {
  while (size > 0) {
    ssize_t count = write(fd_, data, size);
    if (count < 0 && (errno == EINTR || MustWait(fd_, POLLOUT))) continue;
    if (count < 0) return WriteFailed();
    if (count == 0) return false;
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

// One writev for all the parts; what a partial write leaves goes again.
bool File::WriteParts(const std::string_view* parts, size_t count) {
  const size_t kMaxParts = 8;
  if (count > kMaxParts) return ByteSink::WriteParts(parts, count);
  iovec vectors[kMaxParts];
  size_t left = 0;  // parts still to write, the empty ones left out
  for (size_t i = 0; i < count; ++i) {
    if (!parts[i].empty())
      vectors[left++] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  }
  for (iovec* next = vectors; left > 0;) {
    ssize_t written = writev(fd_, next, static_cast<int>(left));
    if (written < 0 && (errno == EINTR || MustWait(fd_, POLLOUT))) continue;
    if (written < 0) return WriteFailed();
    if (written == 0) return false;
    auto done = static_cast<size_t>(written);
    for (; left > 0 && done >= next->iov_len; ++next, --left) done -= next->iov_len;
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

// Rare, so kept out of Write.
bool File::WriteFailed() {
  if (errno == EPIPE && on_broken_pipe_ != nullptr) on_broken_pipe_();
  return false;
}

bool File::Close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || close(fd) == 0;
}

bool File::Truncate() {
  struct stat info;
  if (fstat(fd_, &info) != 0) return false;
  if (info.st_size == 0) return true;
  int result;
  do {
    result = ftruncate(fd_, 0);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool File::IsFolder() const {
  struct stat info;
  return fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode);
}

bool File::Identify(FileId& id) const {
  struct stat info;
  if (fstat(fd_, &info) != 0) return false;
  IdentifyStat(info, id);
  return true;
}

Lookup IdentifyPath(const std::string& path, FileId& id) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return MissingOrFailed();
  IdentifyStat(info, id);
  return Lookup::kFound;
}

Lookup FindPath(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? Lookup::kFound : MissingOrFailed();
}

// Each closed one is the lowest free descriptor when its turn comes, so
// the null device opens on it.
bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    return false;
  }
  return true;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

void SetBinaryMode(int) {}

}  // namespace upcheat
