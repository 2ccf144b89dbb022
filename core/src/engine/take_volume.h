#pragma once
// A take's volume from the engine: the history keeps the level the user chose, and the volume
// worker rewrites the take's WAV at it, reporting back through the engine's channel.
#include <memory>
#include <string_view>

#include "api/api_context.h"
#include "audio/gain_worker.h"
#include "engine/engine.h"

namespace quenlo {

inline constexpr float MIN_TAKE_GAIN_DB = -40.0f;
inline constexpr float MAX_TAKE_GAIN_DB = 6.0f;

// The volume a user may set: -40..6 dB; a value that is no finite number is 0 dB.
float clamp_take_gain(float gain_db);

// Finished volume changes as VolumeChanged worker events.
VolumeSink volume_sink(const WorkerEventSender& tx);

// The originals the volume worker falls back on: the signed-in session's take downloads.
std::shared_ptr<TakeOriginalSource> session_originals(SharedSession session, ApiContext api);

// Queues the rewrite of the take's WAV at the take's volume when the file is there; a worker
// that cannot start is shown on the status line. Called with the engine lock held.
void queue_take_file_volume(Engine& engine, std::string_view request_id, std::string_view clip_id,
                            const Take& take);

// Stores the take's new volume in the history and queues the rewrite of its WAV when the file
// is there. Called with the engine lock held.
void set_take_gain(Engine& engine, std::string_view request_id, std::string_view clip_id,
                   float gain_db);

}  // namespace quenlo
