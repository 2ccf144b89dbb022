#pragma once
// Loading the channel's take into its take buffer: one loader thread per request, the best
// source first (the kept original, the project's WAV, the engine's fetched audio), converted to
// the host's rate and swapped in unless another take was asked for meanwhile.
#include <chrono>
#include <memory>
#include <string>

#include "base/seams.h"
#include "lib/channel_params.h"
#include "lib/plugin_shared.h"
#include "take/engine_take_audio.h"
#include "take/resample_take.h"

namespace quenlo {

inline constexpr double DEFAULT_TAKE_RATE = 48'000.0;
inline constexpr std::chrono::milliseconds ENGINE_AUDIO_POLL{40};
inline constexpr std::chrono::seconds ENGINE_AUDIO_MISSING_AFTER{2};
inline constexpr std::chrono::seconds ENGINE_AUDIO_GIVE_UP_AFTER{180};

inline constexpr const char* TAKE_NOT_FROM_LYVO =
    "Couldn’t get this take from Lyvo. Check you’re signed in, then press ▶ again.";
inline constexpr const char* TAKE_TOO_SLOW = "Lyvo took too long to send this take.";

// What a loader uses; it must outlive every loader thread (the process's own does). The seams'
// environment names the data folder that holds the kept originals.
struct TakeLoaderDeps {
  Seams seams;
  EngineTakeAudio& engine;
};
// The seams given, with the process's engine as the source of take audio.
TakeLoaderDeps take_loader_deps(const Seams& seams);

// What one loader works on; the take's name is not needed.
struct TakeRequest {
  std::string clip;
  std::string wav;
  double start_beats = 0.0;
  double end_beats = 0.0;
};

// Audio ready for the buffer, with the volume in dB it already holds.
struct LoadedTake {
  TakeSamples samples;
  float gain_db = 0.0f;
};

// Asks for the take and starts its loader; does not wait for it.
void load_channel_take(const std::shared_ptr<PluginShared>& shared, ChannelTake take,
                       const TakeLoaderDeps& deps);

// The loader thread's body. Its only effects are PluginShared's fields and the engine's queue.
void fetch_take_for_playback(const std::shared_ptr<PluginShared>& shared,
                             const TakeRequest& request, const TakeLoaderDeps& deps);

// Empties the take buffer, the loaded length and the loaded id; the old buffer is freed on the
// caller's thread, after its lock is released.
void clear_loaded_take(PluginShared& shared);

}  // namespace quenlo
