#include "base/wall_clock.h"

#include <chrono>

namespace quenlo {

int64_t wall_ms(const Clock& clock) {
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

}  // namespace quenlo
