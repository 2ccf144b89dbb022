#pragma once
// Asks the service what the signed-in user may do (credits, the cost of a Create, the models,
// studio access) and renews the stored profile. Runs on a worker thread; reports exactly one
// event: AccountLoaded, SignedOut or AccountError.
#include "api/api_context.h"
#include "auth/session.h"
#include "engine/worker_events.h"

namespace quenlo {

inline constexpr const char* USER_INFO_PATH = "/api/v2/external/oauth/user-info";
inline constexpr const char* WAITLIST_STATUS_PATH = "/api/studio/waitlist-status";

// The body of the account refresh thread.
void refresh_account(WorkerEventSender tx, SharedSession session,
                     ApiContext ctx = default_api_context());

}  // namespace quenlo
