/*
 * A mutex-guarded queue between the workers and the engine: sending appends at the back and
 * receiving takes from the front, so events come out in the order they were queued.
 */
#include "engine/worker_events.h"

namespace quenlo {

std::pair<WorkerEventSender, WorkerEventReceiver> make_worker_event_channel() {
  auto channel = std::make_shared<WorkerEventChannel>();
  return {WorkerEventSender{channel}, WorkerEventReceiver{channel}};
}

std::optional<WorkerEvent> send_worker_event(const WorkerEventSender& tx, WorkerEvent event) {
  // Holds the channel alive for the length of this push; if it is already gone, the caller gets
  // the event back.
  auto channel = tx.channel.lock();
  if (!channel) return event;
  std::lock_guard lock(channel->mutex);
  channel->events.push_back(std::move(event));
  return std::nullopt;
}

std::optional<WorkerEvent> try_receive_worker_event(const WorkerEventReceiver& rx) {
  std::lock_guard lock(rx.channel->mutex);
  if (rx.channel->events.empty()) return std::nullopt;
  WorkerEvent event = std::move(rx.channel->events.front());
  rx.channel->events.pop_front();
  return event;
}

}  // namespace quenlo
