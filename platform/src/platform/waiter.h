#pragma once
// Waiting seam: a thread that waits for another's answer, with a deadline, waits through a
// Waiter, so tests can put the wait on virtual time as they do sleeps.
#include <functional>

#include "platform/clock.h"

namespace quenlo {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Blocks until `ready` holds or the monotonic deadline passes; answers `ready`. Other threads
  // may call `ready` while this one waits, so it reads only atomics or takes its own lock.
  virtual bool wait_until(MonoTime deadline, const std::function<bool()>& ready) = 0;
  // Makes the waiters look at their condition again; call it after making one true.
  virtual void notify() = 0;
};

// Real waits on the steady clock; shared, never destroyed.
Waiter& system_waiter();

}  // namespace quenlo
