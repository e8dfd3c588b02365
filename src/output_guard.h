// The output file of a run, from its opening to its end, and the removal
// of an output that was not finished.
//
// An OutputGuard owns the open output. Unless Keep() was called, it
// removes the file when it is destroyed, so a failed run leaves nothing
// behind on any path; SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGXCPU remove
// it too and then end the process by the same signal, so the caller still
// sees how the run ended (signals the process was started to ignore stay
// ignored; SIGKILL cannot be caught). Only the very file this run opened is
// ever removed, and no other name of it keeps a partial conversion: on
// Linux the guard holds the folder of the file (behind any symbolic links)
// and removes its name there only while it still holds that file, however
// the folders above have been renamed; a file with other links is emptied
// first. On Windows the open output is marked for deletion, so it goes when
// its handle is closed, whatever its name has become and however the
// process ends (Ctrl-C, Ctrl-Break, the console closed, ended from outside).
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
  // FIFO's reader, or the end of another process's lease on the file, is
  // waited for with them free, so that they end the wait.
  Opened Open(const std::string& name, const std::function<bool(const FileId&)>& refuse);

  File& file() { return file_; }

  // The output is complete: closes it and keeps it from here on, also when
  // a signal comes. False when its name no longer holds it, or it could not
  // be closed (or, on Windows, unmarked): then it is removed, as if the run
  // had failed, and a file that took its name is left alone.
  bool Keep();

 private:
  // The same on every system; Guard() is each system's own.
  Opened TakeOver(const std::string& name,
                  const std::function<bool(const FileId&)>& refuse) {
    if (!file_.Identify(id_)) return Opened::kFailed;
    if (refuse(id_)) return Opened::kRefused;
    if (id_.regular) {
      name_ = name;
      held_ = Hold();
      if (!held_ || !file_.Truncate()) return Opened::kFailed;
    }
    Guard();
    return Opened::kYes;
  }
  // Finds the opened regular file again where it lives, before anything is
  // written: false when it cannot be, so that it is never written.
  bool Hold();
  // From here on an unfinished output is removed.
  void Guard();

  File file_;
  std::string name_;  // the name the output was opened by
  FileId id_;
  bool held_ = false;
  bool guarded_ = false;
};

// At the start of the run (Linux): a write past the file-size limit, or
// into a pipe whose reader has gone, no longer ends the process at once but
// fails, so that it is a failed write (SIGXFSZ and SIGPIPE ignored). Nothing
// changes for SIGPIPE when the process was started with it ignored.
void TakeOverFailingWrites();

// For the console streams, whose reader has gone: removes an unfinished
// output and ends the process by SIGPIPE, as a broken pipe would have
// (unless it was started with SIGPIPE ignored; then the write just fails).
void EndOnBrokenPipe();

}  // namespace upcheat

#endif  // UPCHEAT_OUTPUT_GUARD_H_
