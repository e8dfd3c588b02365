// Removal of a half-written output when the run is interrupted.
//
// While an output is armed, SIGINT, SIGTERM and SIGHUP remove it and then
// end the process by the same signal, so the caller still sees how the run
// ended. Signals that the process was started to ignore stay ignored.

#ifndef UPCHEAT_INTERRUPT_H_
#define UPCHEAT_INTERRUPT_H_

#include <csignal>
#include <string>

namespace upcheat {

// Watches `path` (an empty path watches nothing, for a device as output).
void ArmInterruptCleanup(const std::string& path);
void DisarmInterruptCleanup();

// Holds the interrupting signals back for its lifetime, so that creating
// the output and arming its cleanup happen as one step.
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
