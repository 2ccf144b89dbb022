#pragma once
// Which takes' audio is fetched and when: a queue of clip ids, at most three fetches at once,
// and the fetched audio of the last sixteen clips kept in memory.
#include <string_view>

#include "engine/engine.h"
#include "jobs/worker_events.h"

namespace quenlo {

inline constexpr size_t TAKE_AUDIO_MAX_IN_FLIGHT = 3;
inline constexpr size_t TAKE_AUDIO_CACHE_SIZE = 16;

void queue_take_audio_fetch(Engine& engine, std::string_view clip_id, bool front);
// Starts queued fetches while there is room. A thread the system refuses is logged and its clip
// waits for a later step; the caller's step goes on.
void run_take_audio_queue(Engine& engine);

void apply_take_audio_loaded(Engine& engine, TakeAudioLoaded event);
void apply_take_audio_failed(Engine& engine, const TakeAudioFailed& event);

}  // namespace quenlo
