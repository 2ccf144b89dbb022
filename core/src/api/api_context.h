#pragma once
// What the service client needs beyond the session: where the service is, the clocks, the sleeper
// for retry pauses and the session store. Production defaults; tests replace each part.
#include "api/service_config.h"
#include "auth/session_store.h"
#include "base/wall_clock.h"
#include "platform/clock.h"

namespace quenlo {

struct ApiContext {
  ServiceConfig config = service_config_from_env(process_env());
  const Clock* clock = &system_clock();
  Sleeper* sleeper = &system_sleeper();
  SessionStore store;
};

// Built once from the process environment; never destroyed.
const ApiContext& default_api_context();

}  // namespace quenlo
