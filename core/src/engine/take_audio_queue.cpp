/*
 * Moves clip ids from a queue through a limited set of running fetches into a small audio cache. A
 * request enters the queue and starts fetches at once if there is room. The apply functions free a
 * clip's place when its result arrives but start nothing themselves, so run_take_audio_queue must
 * be called again for the clips still waiting.
 */
#include "engine/take_audio_queue.h"

#include <fmt/format.h>

#include "engine/background.h"
#include "engine/engine_lock.h"
#include "engine/status.h"
#include "jobs/take_audio_fetch.h"

namespace quenlo {

void queue_take_audio_fetch(Engine& engine, std::string_view clip_id, bool front) {
  assert_engine_locked(engine, "queue_take_audio_fetch");
  if (clip_id.empty()) return;
  std::string id(clip_id);
  if (engine.take_audio_cache.contains(id) || engine.take_audio_in_flight.contains(id)) return;
  ClipQueue& queue = engine.take_audio_queue;
  // A clip stands in the queue once. With a, b, c waiting, asking for c at the front gives c, a,
  // b; asking at the back changes nothing.
  if (queue.contains(id)) {
    if (!front) return;
    queue.erase(id);
  }
  if (front)
    queue.push_front(std::move(id));
  else
    queue.push_back(std::move(id));
  run_take_audio_queue(engine);
}

void run_take_audio_queue(Engine& engine) {
  if (!session_snapshot(engine)) return;
  if (engine.demo) return;
  while (engine.take_audio_in_flight.size() < TAKE_AUDIO_MAX_IN_FLIGHT &&
         !engine.take_audio_queue.empty()) {
    std::string id = engine.take_audio_queue.pop_front();
    if (engine.take_audio_cache.contains(id)) continue;
    // Marked before the thread starts, so the loop's limit counts it.
    engine.take_audio_in_flight.insert(id);
    try {
      start_worker_thread(
          engine, [session = engine.session, id, tx = engine.event_tx,
                   api = api_context(engine.deps)] { fetch_take_audio(tx, session, id, api); });
    } catch (const ThreadStartError& e) {
      // Not running after all: the clip waits at the front for a later step. The rest of this
      // step (events, status, inserts) must go on while the system refuses threads.
      engine.take_audio_in_flight.erase(id);
      engine.take_audio_queue.push_front(id);
      engine_log(engine, fmt::format("preview: {}", e.what()));
      // Going on with the loop would pop the same clip and retry at once, without end while
      // threads are refused.
      return;
    }
  }
}

void apply_take_audio_loaded(Engine& engine, TakeAudioLoaded event) {
  engine.take_audio_in_flight.erase(event.clip_id);
  engine.take_audio_cache[event.clip_id] = std::move(event.audio);
  engine.take_audio_order.push_back(event.clip_id);
  // The clip loaded longest ago goes first, however recently it was used.
  while (engine.take_audio_order.size() > TAKE_AUDIO_CACHE_SIZE) {
    engine.take_audio_cache.erase(engine.take_audio_order.front());
    engine.take_audio_order.pop_front();
  }
  bool filled = false;
  for (Chat& chat : engine.chats.chats)
    for (Request& request : chat.requests)
      for (Take& take : request.takes)
        if (take.clip_id == event.clip_id && take.wave.empty() && !event.wave.empty()) {
          take.wave = event.wave;
          filled = true;
        }
  // The chats are written only when a take gained its missing wave.
  if (filled) save_chats(engine);
}

void apply_take_audio_failed(Engine& engine, const TakeAudioFailed& event) {
  // The clip is not queued again here; a later request can do that.
  engine.take_audio_in_flight.erase(event.clip_id);
}

}  // namespace quenlo
