// Removal of a half-written output when the run fails or is interrupted.
//
// Only the very file this run opened is ever removed. On Linux its name is
// removed only while it still holds that file (same device and inode), so a
// file that has taken the name meanwhile survives; SIGINT, SIGTERM and
// SIGHUP remove it too and then end the process by the same signal, so the
// caller still sees how the run ended (signals the process was started to
// ignore stay ignored; SIGKILL cannot be caught). On Windows the open
// output is marked for deletion, so it goes when its handle is closed,
// whatever its name has become and however the process ends (Ctrl-C,
// Ctrl-Break, the console closed, ended from outside).

#ifndef UPCHEAT_INTERRUPT_H_
#define UPCHEAT_INTERRUPT_H_

#include <csignal>
#include <string>

#include "file_io.h"

namespace upcheat {

// Arms the removal of `output`, just opened at `path`. Anything but a
// regular file (a device) is never removed. When `path` is a symbolic
// link, the file behind it is removed and the link stays.
void ArmOutputRemoval(const std::string& path, File& output);

// The output is complete: from here on it stays. False when that cannot
// be made sure of (Windows), so the run must fail.
bool KeepOutput(File& output);

// After a failure, once the output is closed: removes it if its name still
// holds it (on Windows the close has already removed it).
void RemoveOutput();

// At the start of the run (Linux): a write into a pipe whose reader has
// gone no longer ends the process at once but fails, so that an output
// that is such a pipe is a failed write. Nothing changes when the process
// was started with SIGPIPE ignored.
void TakeOverBrokenPipes();

// For the console streams, whose reader has gone: removes an unfinished
// output and ends the process by SIGPIPE, as a broken pipe would have
// (unless it was started with SIGPIPE ignored; then the write just fails).
void EndOnBrokenPipe();

// Holds the interrupting signals back for its lifetime, so that opening
// the output and arming its removal happen as one step.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t previous_;
#endif
};

}  // namespace upcheat

#endif  // UPCHEAT_INTERRUPT_H_
