// Signals held back: while a SignalsHeld lives, the signals it was given
// are blocked in the calling thread, whose mask is put back as it was when
// it ends. A thread started meanwhile starts with them held, for good.

#ifndef UPCHEAT_SIGNALS_HELD_POSIX_H_
#define UPCHEAT_SIGNALS_HELD_POSIX_H_

#include <pthread.h>
#include <signal.h>

namespace upcheat {

class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& signals) {
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Every signal there is.
inline sigset_t AllSignals() {
  sigset_t all;
  sigfillset(&all);
  return all;
}

}  // namespace upcheat

#endif  // UPCHEAT_SIGNALS_HELD_POSIX_H_
