#pragma once
// What the service client and every job that reaches the service work through: the seams (clocks,
// the sleeper for retry pauses, the environment, threads, tools, opener), where the service is,
// and how the sign-in is stored. Copied into each job's thread.
#include "api/service_config.h"
#include "api/session_store.h"
#include "base/seams.h"

namespace quenlo {

struct ApiContext {
  Seams seams;
  ServiceConfig config;
  SessionStore store;
};

// The service that the seams' environment names (test hooks act only with the data folder set)
// and the default session store.
ApiContext api_context_for(const Seams& seams);

}  // namespace quenlo
