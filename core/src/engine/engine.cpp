/*
 * Sets up an engine's own channel, gain queue and session holder, and finds history entries by id
 * with plain linear scans.
 */
#include "engine/engine.h"

#include "audio/gain_worker.h"

namespace quenlo {

// The queue takes its seams from the member deps, not from d, which is already moved from; this
// relies on deps being declared before gain_queue.
Engine::Engine(EngineDeps d)
    : deps(std::move(d)),
      gain_queue(std::make_shared<GainQueue>(deps.seams)),
      session(make_shared_session()) {
  auto [tx, rx] = make_worker_event_channel();
  event_tx = std::move(tx);
  event_rx = std::move(rx);
}

std::optional<Session> session_snapshot(const Engine& engine) {
  return copy_session(*engine.session);
}

// The pointer goes stale once the chats or their requests are added to, removed or replaced.
Request* find_request(Engine& engine, std::string_view request_id) {
  for (Chat& chat : engine.chats.chats)
    for (Request& request : chat.requests)
      if (request.id == request_id) return &request;
  return nullptr;
}

Take* find_take(Engine& engine, std::string_view request_id, std::string_view clip_id) {
  Request* request = find_request(engine, request_id);
  if (request == nullptr) return nullptr;
  for (Take& take : request->takes)
    if (take.clip_id == clip_id) return &take;
  return nullptr;
}

}  // namespace quenlo
