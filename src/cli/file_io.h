// Files and the console as raw byte streams, over the OS's descriptors.
//
// Everything the program asks of the file system goes through here, so the
// rest of the program is the same on Linux and Windows: files are always
// opened in binary mode (the text conventions are applied by text_stream),
// and names are UTF-8 on every platform. file_io_posix.cc and
// file_io_win32.cc implement it, one for each system; what only one
// system's files offer the program's other files of that system is in
// file_io_posix.h and file_io_win32.h.

#ifndef UPCHEAT_FILE_IO_H_
#define UPCHEAT_FILE_IO_H_

#include <cstdint>
#include <string>

#include "text_stream.h"

namespace upcheat {

// Who a file is, however it was reached: the very same file has the same
// numbers. Windows numbers files on disk only; a device or a pipe there is
// never the same as anything.
struct FileId {
  uint64_t device = 0;
  uint64_t number = 0;
  uint64_t number_high = 0;  // Windows file IDs have 128 bits
  bool numbered = false;
  bool regular = false;  // a plain file, not a device, a pipe or a folder
};

inline bool SameFile(const FileId& a, const FileId& b) {
  return a.numbered && b.numbered && a.device == b.device && a.number == b.number &&
         a.number_high == b.number_high;
}

// What a look-up by name found. kFailed: the look-up itself failed for
// another reason than a missing file (no right to search a folder, a name
// too long), so nothing is known about the file.
enum class Lookup { kFound, kMissing, kFailed };

// One open file descriptor, closed by Close() or at destruction. What only
// one system has lives with its user: the wait for a FIFO's reader and
// the second descriptor in output_guard_posix.cc, the delete mark in
// output_guard_win32.cc, the console's UTF-16 in console_win32.h.
class File : public ByteSource, public ByteSink {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool OpenForReading(const std::string& name);
  // Opens the file for writing, creating it when it is missing; an
  // existing file keeps its contents until Truncate(). Where the user may,
  // with the right to delete it (Windows).
  bool OpenForWriting(const std::string& name);
  // Takes over the open descriptor `fd` (closing any it had).
  void Adopt(int fd) {
    Close();
    fd_ = fd;
  }
  // Empties the open file, also after writes. One that is empty already
  // is left alone: emptying it would change nothing but make some file
  // systems (ext4) start writing the file out when it is closed.
  bool Truncate();

  long Read(char* buffer, size_t size) override;
  bool Write(const char* data, size_t size) override;
  bool WriteParts(const std::string_view* parts, size_t count) override;
  // Closes the descriptor; false when the close reports an error.
  bool Close();
  // Forgets the descriptor without closing it.
  void Release() { fd_ = -1; }
  // The descriptor, -1 when none is open.
  int fd() const { return fd_; }

  bool IsFolder() const;
  // False when the file cannot be looked at.
  bool Identify(FileId& id) const;

  // For the console streams: a write that fails because the reading end of
  // a pipe has gone calls `call` (which ends the run).
  void OnBrokenPipe(void (*call)()) { on_broken_pipe_ = call; }

 private:
  // After a write that reported an error, with errno still set.
  [[gnu::noinline, gnu::cold]] bool WriteFailed();

  int fd_ = -1;
  void (*on_broken_pipe_)() = nullptr;
};

// Whether anything exists at `path`, even a dangling symbolic link or a
// file that cannot be opened.
Lookup FindPath(const std::string& path);

// The identity of the file that `path` names (a symbolic link followed).
Lookup IdentifyPath(const std::string& path, FileId& id);

// Opens the null device on each of the standard descriptors 0, 1 and 2
// that is closed, so that no file of the run can become one of them.
// False when that fails. (Windows gives every process all three.)
bool OpenClosedStandardStreams();

bool IsTerminal(int fd);

// Puts a standard stream into binary mode where the C runtime would
// otherwise translate line ends (Windows).
void SetBinaryMode(int fd);

}  // namespace upcheat

#endif  // UPCHEAT_FILE_IO_H_
