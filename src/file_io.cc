#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

// Every file may be larger than 2 GiB, also on 32-bit processors: without
// 64-bit offsets, stat fails for such a file and the checks on it with it.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");
#endif

namespace upcheat {

#ifdef _WIN32
std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                      size);
  return wide;
}
#endif

namespace {

#ifdef _WIN32

HANDLE OpenHandle(const std::wstring& name, DWORD access, DWORD disposition) {
  return CreateFileW(name.c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Shared for deletion as files are on Linux. The output is opened with the
// right to mark itself for deletion where the user has it.
int OpenFile(const std::string& name, int flags) {
  bool writing = (flags & _O_WRONLY) != 0;
  std::wstring wide = Utf16(name);
  HANDLE handle = writing ? OpenHandle(wide, GENERIC_WRITE | DELETE, OPEN_ALWAYS)
                          : OpenHandle(wide, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE && writing && GetLastError() == ERROR_ACCESS_DENIED)
    handle = OpenHandle(wide, GENERIC_WRITE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                           (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

int CloseFile(int fd) { return _close(fd); }

long ReadFile(int fd, char* buffer, size_t size) {
  unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _read(fd, buffer, chunk);
}

long WriteFile(int fd, const char* data, size_t size) {
  unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _write(fd, data, chunk);
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int StatFd(int fd, struct _stat64& info) { return _fstat64(fd, &info); }

// Only files on disk have numbers; anything else (a console, a pipe, the
// null device, no handle at all) is left unnumbered. The file ID asks for
// no access right, so it also reads a standard stream that was opened for
// writing only; file systems without one give the older file index.
bool IdentifyHandle(HANDLE handle, FileId& id) {
  id = FileId();
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return false;
  FILE_ID_INFO file_id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &file_id, sizeof file_id)) {
    id.device = file_id.VolumeSerialNumber;
    std::memcpy(&id.number, file_id.FileId.Identifier, sizeof id.number);
    std::memcpy(&id.number_high, file_id.FileId.Identifier + sizeof id.number,
                sizeof id.number_high);
  } else if (GetFileInformationByHandle(handle, &info)) {
    id.device = info.dwVolumeSerialNumber;
    id.number = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  } else {
    return false;
  }
  id.numbered = true;
  id.regular = !standard.Directory;
  return true;
}

Lookup MissingOrFailed() {
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Lookup::kMissing
                                                                        : Lookup::kFailed;
}

// How much of `text` ends with whole UTF-8 characters: a character cut at
// the end is left for the next write. (Bytes that are no UTF-8 at all are
// passed on, and shown as replacement characters.)
size_t WholeCharacters(const std::string& text) {
  size_t size = text.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

#else

int OpenFile(const std::string& name, int flags) {
  int fd;
  do {
    fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A close interrupted by a signal has still released the descriptor on
// Linux, so it is not retried.
int CloseFile(int fd) { return close(fd); }

long ReadFile(int fd, char* buffer, size_t size) {
  ssize_t count;
  do {
    count = read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

void IdentifyStat(const struct stat& info, FileId& id) {
  id.device = static_cast<uint64_t>(info.st_dev);
  id.number = static_cast<uint64_t>(info.st_ino);
  id.numbered = true;
  id.regular = S_ISREG(info.st_mode);
}

// "No such file" is the only failed look-up that says the file is missing.
Lookup MissingOrFailed() {
  return errno == ENOENT || errno == ENOTDIR ? Lookup::kMissing : Lookup::kFailed;
}

bool ClearNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

long WriteFile(int fd, const char* data, size_t size) {
  ssize_t count;
  do {
    count = write(fd, data, size);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

#endif

}  // namespace

File::~File() {
  if (fd_ >= 0) CloseFile(fd_);
}

bool File::OpenForReading(const std::string& name) {
  fd_ = OpenFile(name, O_RDONLY);
  return fd_ >= 0;
}

#ifdef _WIN32

bool File::OpenForWriting(const std::string& name) {
  fd_ = OpenFile(name, O_WRONLY | O_CREAT);
  return fd_ >= 0;
}

bool File::OpenFifoForWriting(const std::string&) { return false; }

#else

// Without O_NONBLOCK, opening a FIFO waits for its reader; the caller holds
// the interrupting signals meanwhile, so the wait is left to
// OpenFifoForWriting.
bool File::OpenForWriting(const std::string& name) {
  needs_reader_ = false;
  fd_ = OpenFile(name, O_WRONLY | O_CREAT | O_NONBLOCK);
  if (fd_ < 0) {
    struct stat info;
    needs_reader_ =
        errno == ENXIO && stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    return false;
  }
  if (ClearNonBlocking(fd_)) return true;
  Close();
  return false;
}

bool File::OpenFifoForWriting(const std::string& name) {
  needs_reader_ = false;
  fd_ = OpenFile(name, O_WRONLY);
  return fd_ >= 0;
}

#endif

long File::Read(char* buffer, size_t size) { return ReadFile(fd_, buffer, size); }

bool File::Write(const char* data, size_t size) {
#ifdef _WIN32
  if (console_) return WriteToConsole(data, size);
#endif
  while (size > 0) {
    long count = WriteFile(fd_, data, size);
    if (count < 0) return WriteFailed();
    if (count == 0) return false;
    data += count;
    size -= static_cast<size_t>(count);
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
  return fd < 0 || CloseFile(fd) == 0;
}

#ifdef _WIN32

bool File::IsFolder() const {
  struct _stat64 info;
  return StatFd(fd_, info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

bool File::IsRegularFile() const {
  struct _stat64 info;
  return StatFd(fd_, info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool File::Identify(FileId& id) const { return IdentifyHandle(HandleOf(fd_), id); }

Lookup IdentifyPath(const std::string& path, FileId& id) {
  HANDLE other = CreateFileW(Utf16(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return MissingOrFailed();
  bool identified = IdentifyHandle(other, id);
  CloseHandle(other);
  return identified ? Lookup::kFound : Lookup::kFailed;
}

// The file pointer of a file just opened is at its start.
bool File::Truncate() { return SetEndOfFile(HandleOf(fd_)) != 0; }

bool File::SetDeleteOnClose(bool remove) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = remove;
  if (!SetFileInformationByHandle(HandleOf(fd_), FileDispositionInfo, &disposition,
                                  sizeof disposition))
    return false;
  delete_on_close_ = remove;
  return true;
}

Lookup FindPath(const std::string& path) {
  if (GetFileAttributesW(Utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return Lookup::kFound;
  return MissingOrFailed();
}

// The C runtime keeps descriptors 0 to 2 for the standard streams even
// when the process was started without them; a read or write there fails.
bool OpenClosedStandardStreams() { return true; }

void File::ShowOnConsoleAsUnicode() {
  DWORD mode;
  console_ = GetConsoleMode(HandleOf(fd_), &mode) != 0;
}

bool File::WriteToConsole(const char* data, size_t size) {
  pending_.append(data, size);
  size_t whole = WholeCharacters(pending_);
  std::wstring wide = Utf16(pending_.substr(0, whole));
  pending_.erase(0, whole);
  const wchar_t* text = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left), written = 0;
    if (!WriteConsoleW(HandleOf(fd_), text, chunk, &written, nullptr) || written == 0)
      return false;
    text += written;
    left -= written;
  }
  return true;
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

void SetBinaryMode(int fd) { _setmode(fd, _O_BINARY); }

#else

bool File::IsFolder() const {
  struct stat info;
  return fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode);
}

bool File::IsRegularFile() const {
  struct stat info;
  return fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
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

bool File::Truncate() {
  int result;
  do {
    result = ftruncate(fd_, 0);
  } while (result != 0 && errno == EINTR);
  return result == 0;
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

void File::ShowOnConsoleAsUnicode() {}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

void SetBinaryMode(int) {}

#endif

}  // namespace upcheat
