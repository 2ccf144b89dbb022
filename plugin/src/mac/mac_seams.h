#pragma once
// The seams the host automation reads time, sleeps, waits and reads the environment through. The
// process's own by default; tests put the automation on the run loop's virtual time.
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/waiter.h"

namespace quenlo {

struct MacSeams {
  const Clock& clock;
  Sleeper& sleeper;
  Waiter& waiter;
  const Env& env;
};

const MacSeams& mac_seams();
// Tests only, before any thread uses them; nullptr puts the process's own back.
void set_mac_seams(const MacSeams* seams);

}  // namespace quenlo
