// Files and the console on Windows. Names arrive as UTF-8 and are passed
// on as UTF-16; files are opened shared for reading, writing and deletion,
// as files are on Linux.

#include "file_io_win32.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstring>

namespace upcheat {

std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                      size);
  return wide;
}

int DescriptorOf(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

namespace {

HANDLE OpenHandle(const std::wstring& name, DWORD access, DWORD disposition) {
  return CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

unsigned int Chunk(size_t size) {
  return size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
}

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

// With the right to mark itself for deletion where the user has it and no
// other program holds the file open without sharing its deletion (backup
// tools, editors and indexers do).
HANDLE OpenForWritingHandle(const std::wstring& name, DWORD disposition) {
  HANDLE handle = OpenHandle(name, GENERIC_WRITE | DELETE, disposition);
  DWORD error = GetLastError();
  if (handle == INVALID_HANDLE_VALUE &&
      (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION))
    handle = OpenHandle(name, GENERIC_WRITE, disposition);
  return handle;
}

}  // namespace

File::~File() {
  if (fd_ >= 0) _close(fd_);
}

bool File::OpenForReading(const std::string& name) {
  fd_ = DescriptorOf(OpenHandle(Utf16(name), GENERIC_READ, OPEN_EXISTING), _O_RDONLY);
  return fd_ >= 0;
}

bool File::OpenForWriting(const std::string& name) {
  Adopt(DescriptorOf(OpenForWritingHandle(Utf16(name), OPEN_ALWAYS), _O_WRONLY));
  return fd_ >= 0;
}

Opening OpenOutput(File& file, const std::string& name, bool create_new) {
  HANDLE handle =
      OpenForWritingHandle(Utf16(name), create_new ? CREATE_NEW : OPEN_EXISTING);
  DWORD error = GetLastError();
  file.Adopt(DescriptorOf(handle, _O_WRONLY));
  if (file.fd() >= 0) return Opening::kOpened;
  if (handle != INVALID_HANDLE_VALUE) return Opening::kFailed;
  if (create_new && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
    return Opening::kExists;
  if (!create_new && error == ERROR_FILE_NOT_FOUND) return Opening::kMissing;
  return Opening::kFailed;
}

long File::Read(char* buffer, size_t size) { return _read(fd_, buffer, Chunk(size)); }

bool File::Write(const char* data, size_t size) {
  while (size > 0) {
    int count = _write(fd_, data, Chunk(size));
    if (count <= 0) return false;
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

// Windows has no gathering write for a plain handle: the parts go one
// after the other, so that a long line is never copied.
bool File::WriteParts(const std::string_view* parts, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!Write(parts[i].data(), parts[i].size())) return false;
  }
  return true;
}

bool File::WriteFailed() { return false; }

bool File::Close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || _close(fd) == 0;
}

// Also after writes: the end is set at the start of the file.
bool File::Truncate() {
  if (fd_ < 0) return false;
  HANDLE handle = HandleOf(fd_);
  LARGE_INTEGER size, start = {};
  if (!GetFileSizeEx(handle, &size)) return false;
  return size.QuadPart == 0 ||
         (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle));
}

bool File::IsFolder() const {
  struct _stat64 info;
  return _fstat64(fd_, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

bool File::Identify(FileId& id) const { return IdentifyHandle(HandleOf(fd_), id); }

HANDLE OsHandle(const File& file) { return HandleOf(file.fd()); }

Lookup IdentifyPath(const std::string& path, FileId& id) {
  HANDLE other = CreateFileW(Utf16(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return MissingOrFailed();
  bool identified = IdentifyHandle(other, id);
  CloseHandle(other);
  return identified ? Lookup::kFound : Lookup::kFailed;
}

Lookup FindPath(const std::string& path) {
  if (GetFileAttributesW(Utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return Lookup::kFound;
  return MissingOrFailed();
}

// The C runtime keeps descriptors 0 to 2 for the standard streams even
// when the process was started without them; a read or write there fails.
bool OpenClosedStandardStreams() { return true; }

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

void SetBinaryMode(int fd) { _setmode(fd, _O_BINARY); }

}  // namespace upcheat
