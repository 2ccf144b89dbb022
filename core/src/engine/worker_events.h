#pragma once
// The engine's event channel: workers never touch the engine; each reports its result as one
// WorkerEvent, and only the engine step receives them. Many senders, one receiver, unbounded.
// Only the kinds the service client sends are declared so far.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/event_channel.h"
#include "jobs/account_info.h"

namespace quenlo {

struct AccountLoaded {
  AccountInfo info;
};
struct SignedOut {};
struct AccountError {
  std::string error;
};

using WorkerEvent = std::variant<AccountLoaded, SignedOut, AccountError>;
using WorkerEventSender = ChannelSender<WorkerEvent>;
using WorkerEventReceiver = ChannelReceiver<WorkerEvent>;

inline std::pair<WorkerEventSender, WorkerEventReceiver> make_worker_event_channel() {
  return make_channel<WorkerEvent>();
}

// Appends the event; gives it back when the engine's receiving end is gone.
inline std::optional<WorkerEvent> send_worker_event(const WorkerEventSender& tx,
                                                    WorkerEvent event) {
  return tx.state->push(std::move(event));
}

}  // namespace quenlo
