// The output file of a run, from its opening to its end, and the removal
// of an output that was not finished.
//
// An OutputGuard owns the open output. Unless Keep() was called, it
// removes the file when it is destroyed, so a failed run leaves nothing
// behind on any path; SIGINT, SIGTERM and SIGHUP remove it too and then end
// the process by the same signal, so the caller still sees how the run
// ended (signals the process was started to ignore stay ignored; SIGKILL
// cannot be caught). Only the very file this run opened is ever removed: on
// Linux its name is removed only while it still holds that file (same
// device and inode), so a file that has taken the name meanwhile survives;
// an output named through a symbolic link is the file behind the link. On
// Windows the open output is marked for deletion, so it goes when its
// handle is closed, whatever its name has become and however the process
// ends (Ctrl-C, Ctrl-Break, the console closed, ended from outside).
// output_guard_posix.cc and output_guard_win32.cc implement it.

#ifndef UPCHEAT_OUTPUT_GUARD_H_
#define UPCHEAT_OUTPUT_GUARD_H_

#include <functional>
#include <string>

#include "file_io.h"

namespace upcheat {

class OutputGuard {
 public:
  enum class Opened { kYes, kRefused, kFailed };

  OutputGuard() = default;
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  // Opens `name` for writing without emptying it, lets `refuse` look at
  // the open file first (kRefused when it says so; the file is left as it
  // was), then empties it and takes it over. The interrupting signals are
  // held meanwhile, so that the output is either untouched or guarded; a
  // FIFO's reader is waited for with them free, so that they end the wait.
  Opened Open(const std::string& name, const std::function<bool(const FileId&)>& refuse);

  File& file() { return file_; }

  // The output is complete: closes it and keeps it from here on, also when
  // a signal comes. False when it could not be closed (or, on Windows,
  // unmarked): then it is removed, as if the run had failed.
  bool Keep();

 private:
  // The same on every system; Guard() is each system's own.
  Opened TakeOver(const std::string& name,
                  const std::function<bool(const FileId&)>& refuse) {
    FileId id;
    if (!file_.Identify(id)) return Opened::kFailed;
    if (refuse(id)) return Opened::kRefused;
    if (id.regular && !file_.Truncate()) return Opened::kFailed;
    Guard(name, id);
    return Opened::kYes;
  }
  void Guard(const std::string& name, const FileId& id);

  File file_;
  bool guarded_ = false;
};

// At the start of the run (Linux): a write into a pipe whose reader has
// gone no longer ends the process at once but fails, so that an output
// that is such a pipe is a failed write. Nothing changes when the process
// was started with SIGPIPE ignored.
void TakeOverBrokenPipes();

// For the console streams, whose reader has gone: removes an unfinished
// output and ends the process by SIGPIPE, as a broken pipe would have
// (unless it was started with SIGPIPE ignored; then the write just fails).
void EndOnBrokenPipe();

}  // namespace upcheat

#endif  // UPCHEAT_OUTPUT_GUARD_H_
