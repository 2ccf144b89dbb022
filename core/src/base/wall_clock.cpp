/*
 * Turns the clock's current wall time into milliseconds, never below zero.
 */
#include "base/wall_clock.h"

namespace quenlo {

int64_t wall_ms(const Clock& clock) {
  return ms_since_epoch(clock.wall_now());
}

}  // namespace quenlo
