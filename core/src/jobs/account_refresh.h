#pragma once
// Asks the service what the signed-in user may do (credits, the cost of a Create, the models,
// studio access) and renews the stored profile. Runs on a worker thread; reports exactly one
// event: AccountLoaded, SignedOut or AccountError.
#include "api/api_context.h"
#include "api/session.h"
#include "jobs/worker_events.h"

namespace quenlo {

// The body of the account refresh thread.
void refresh_account(WorkerEventSender tx, SharedSession session, ApiContext ctx);

}  // namespace quenlo
