#include "base/wall_clock.h"

#include <chrono>

namespace quenlo {

namespace {

int64_t ms_since_epoch(WallTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

}  // namespace

int64_t wall_ms(const Clock& clock) {
  return ms_since_epoch(clock.wall_now());
}

int64_t wall_ms_coarse(const Clock& clock) {
  return ms_since_epoch(clock.wall_now_coarse());
}

}  // namespace quenlo
