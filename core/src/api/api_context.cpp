/*
 * Joins a copy of the seams with the service settings read from their environment.
 */
#include "api/api_context.h"

namespace quenlo {

ApiContext api_context_for(const Seams& seams) {
  return ApiContext{seams, service_config_from_env(seams.env), SessionStore{}};
}

}  // namespace quenlo
