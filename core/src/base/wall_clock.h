#pragma once
// Wall-clock helpers shared by records, the service client and the transport values.
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace quenlo {

// Milliseconds since 1970 of a wall time; 0 before it.
inline int64_t ms_since_epoch(WallTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

// Wall-clock milliseconds since 1970; 0 before it.
int64_t wall_ms(const Clock& clock);
// The same at the system tick's resolution; for stamps compared at the scale of seconds. Inline:
// the audio thread stamps every block with it.
inline int64_t wall_ms_coarse(const Clock& clock) {
  return ms_since_epoch(clock.wall_now_coarse());
}

}  // namespace quenlo
