#pragma once
// The engine's event channel: workers never touch the engine; each reports its result as one
// WorkerEvent, and only the engine step receives them. Many senders, one receiver, unbounded.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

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

struct WorkerEventChannel {
  std::mutex mutex;
  std::deque<WorkerEvent> events;
};

// Senders hold the channel weakly: once the receiver is gone, sends fail.
struct WorkerEventSender {
  std::weak_ptr<WorkerEventChannel> channel;
};
struct WorkerEventReceiver {
  std::shared_ptr<WorkerEventChannel> channel;
};

std::pair<WorkerEventSender, WorkerEventReceiver> make_worker_event_channel();

// Appends the event; gives it back when the receiving end is gone.
std::optional<WorkerEvent> send_worker_event(const WorkerEventSender& tx, WorkerEvent event);

// The oldest event not yet received, without waiting.
std::optional<WorkerEvent> try_receive_worker_event(const WorkerEventReceiver& rx);

}  // namespace quenlo
