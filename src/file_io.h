// Files and the console as raw byte streams, over the OS's descriptors.
//
// Everything the program asks of the file system goes through here, so the
// rest of the program is the same on Linux and Windows: files are always
// opened in binary mode (the text conventions are applied by text_stream),
// and names are UTF-8 on every platform.

#ifndef UPCHEAT_FILE_IO_H_
#define UPCHEAT_FILE_IO_H_

#include <string>

#include "text_stream.h"

namespace upcheat {

// One open file descriptor, closed by Close() or at destruction.
class File : public ByteSource, public ByteSink {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool OpenForReading(const std::string& name);
  // Opens the file for writing, creating it when it is missing; an
  // existing file keeps its contents until Truncate().
  bool OpenForWriting(const std::string& name);
  // Empties the open file.
  bool Truncate();

  long Read(char* buffer, size_t size) override;
  bool Write(const char* data, size_t size) override;
  // Closes the descriptor; false when the close reports an error.
  bool Close();
  // Forgets the descriptor without closing it.
  void Release() { fd_ = -1; }

  bool IsFolder() const;
  bool IsRegularFile() const;
  // True when `path` names this very file (same device and file number).
  bool IsSameFileAs(const std::string& path) const;
  // True when `other` is this very file, open twice.
  bool IsSameFileAs(const File& other) const;
#ifdef _WIN32
  // While set, the file is removed when its last handle closes, also when
  // the process is ended from outside.
  bool SetDeleteOnClose(bool remove);
  bool IsMarkedForDeletion() const { return delete_on_close_; }
#endif
  int fd() const { return fd_; }

  // For standard output and standard error: on a Windows console the text,
  // UTF-8 like every message of the program, is then shown through the
  // console's UTF-16 call, so names in any script show as written.
  // Anywhere else, and redirected, the bytes go out as they are.
  void ShowOnConsoleAsUnicode();

 private:
  int fd_ = -1;
#ifdef _WIN32
  bool WriteToConsole(const char* data, size_t size);
  bool delete_on_close_ = false;
  bool console_ = false;
  std::string pending_;  // the start of a character that the last write cut
#endif
};

// True when anything exists at `path`, even a dangling symbolic link or a
// file that cannot be opened.
bool PathExists(const std::string& path);

bool IsTerminal(int fd);

// Puts a standard stream into binary mode where the C runtime would
// otherwise translate line ends (Windows).
void SetBinaryMode(int fd);

#ifdef _WIN32
// UTF-8 text (names, messages) as the UTF-16 that Windows' calls take.
std::wstring Utf16(const std::string& utf8);
#endif

}  // namespace upcheat

#endif  // UPCHEAT_FILE_IO_H_
