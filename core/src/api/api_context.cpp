#include "api/api_context.h"

namespace quenlo {

const ApiContext& default_api_context() {
  static const auto* ctx = new ApiContext();
  return *ctx;
}

int64_t wall_ms(const Clock& clock) {
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

}  // namespace quenlo
