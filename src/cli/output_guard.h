// The output file of a run, from its opening to its end, and the removal
// of an output that was not finished.
//
// An OutputGuard owns the open output. Unless Keep() was called, it
// empties the file and removes it when it is destroyed, so a failed run
// leaves nothing behind on any path, also a file it created and could not
// take over; every signal whose default action ends the process does the
// same and then ends it by that signal, so the caller still sees how the
// run ended, and a core is still dumped where it would be (signals the
// process was started to ignore stay ignored; SIGKILL cannot be caught).
// A new output is created only where nothing is, so a file that appeared
// at its name since the look-up is never replaced unasked. Only the very
// file this run opened is ever removed, and no name of it keeps a partial
// conversion: it is emptied first, by the guard's own descriptor, and
// then on Linux its name is removed from the folder the guard holds
// (behind any symbolic links) only while that name still holds the file,
// however the folders above have been renamed. On Windows the open output
// is marked for deletion, so it goes when its handle is closed, whatever
// its name has become and however the process ends (Ctrl-C, Ctrl-Break,
// the console closed, ended from outside).
// output_guard_posix.cc and output_guard_win32.cc implement it.

#ifndef UPCHEAT_OUTPUT_GUARD_H_
#define UPCHEAT_OUTPUT_GUARD_H_

#include <functional>
#include <string>

#include "file_io.h"

namespace upcheat {

class OutputGuard {
 public:
  // kTaken: a new output was asked for, and something is at its name now.
  enum class Opened { kYes, kRefused, kFailed, kTaken };
  // kCreate: nothing was at the name when it was looked up, so only a new
  // file is made there. kReplace: the user agreed to replace what is there
  // (it is created when it has gone since, through a link that leads
  // nowhere too).
  enum class Mode { kCreate, kReplace };

  OutputGuard() = default;
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  // Opens `name` for writing as `mode` says, without emptying it, lets
  // `refuse` look at the open file first (kRefused when it says so; the
  // file is left as it was, and one that this run created is removed),
  // then empties it unless it is empty and takes it over. The ending
  // signals are held meanwhile, so that the output is either untouched or
  // guarded; a FIFO's reader (or another program's lease on the file) is
  // waited for with them free, so that they end the wait.
  Opened Open(const std::string& name, Mode mode,
              const std::function<bool(const FileId&)>& refuse);

  File& file() { return file_; }

  // The output is complete: closes it and keeps it from here on, also when
  // a signal comes. False when its name no longer holds it, or it could not
  // be closed (or, on Windows, unmarked): then it is removed, as if the run
  // had failed, and a file that took its name is left alone.
  bool Keep();

 private:
  // The same on every system; HoldOutput(), Guard() and Abandon() are each
  // system's own.
  Opened TakeOver(const std::function<bool(const FileId&)>& refuse) {
    Opened opened = Opened::kFailed;
    if (file_.Identify(id_)) opened = refuse(id_) ? Opened::kRefused : Opened::kYes;
    if (opened == Opened::kYes && id_.regular) {
      output_held_ = HoldOutput();
      if (!output_held_ || !file_.Truncate()) opened = Opened::kFailed;
    }
    if (opened != Opened::kYes) {
      Abandon();
      return opened;
    }
    Guard();
    return Opened::kYes;
  }
  // Finds the opened regular file again where it lives and holds it there
  // (on Linux its folder, its name in it and a descriptor of the guard's
  // own), before anything is written: false when it cannot be, so that it
  // is never written.
  bool HoldOutput();
  // From here on an unfinished output is removed.
  void Guard();
  // The output is not taken over: a file that this run created goes (its
  // name, while that still holds it); any other is left as it was.
  void Abandon();

  File file_;
  std::string name_;  // the name the output was opened by
  FileId id_;
  bool created_ = false;      // by this run, so nothing of anyone's is in it
  bool output_held_ = false;  // HoldOutput() found the regular file, and holds it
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
