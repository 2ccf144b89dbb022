#include "api/api_context.h"

namespace quenlo {

const ApiContext& default_api_context() {
  static const auto* ctx = new ApiContext();
  return *ctx;
}

}  // namespace quenlo
