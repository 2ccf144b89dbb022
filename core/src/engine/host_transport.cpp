/*
 * Gives the wall clock in whole milliseconds since 1970, with any earlier time held at 0.
 */
#include "engine/host_transport.h"

#include <chrono>

namespace quenlo {

uint64_t wall_ms(const Clock& clock) {
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch());
  return since.count() > 0 ? static_cast<uint64_t>(since.count()) : 0;
}

}  // namespace quenlo
