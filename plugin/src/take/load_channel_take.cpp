#include "take/load_channel_take.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "audio/take_audio.h"
#include "audio/take_files.h"
#include "take/load_take_wav.h"

namespace quenlo {
namespace {

using LoadResult = std::expected<LoadedTake, std::string>;

LoadResult with_gain(std::expected<TakeSamples, std::string> samples, float gain_db) {
  if (!samples) return std::unexpected(std::move(samples.error()));
  return LoadedTake{std::move(*samples), gain_db};
}

// The failed load shown to the user, with the reason it stopped.
LoadResult open_failure(std::string_view why) {
  return LoadResult(std::unexpected(fmt::format("Couldn't open the take: {}", why)));
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool still_wanted(PluginShared& shared, const std::string& clip) {
  return shared.requested_take_id.get() == clip && !shared.plugin_closed->load();
}

// Polls the engine until it has the take's audio. Nothing when the loader should give up
// without a trace: another take was asked for, or the instance is gone.
std::optional<LoadResult> load_from_engine(PluginShared& shared, const std::string& clip,
                                           double rate, const TakeLoaderDeps& deps) {
  deps.engine.queue_fetch_front(clip);
  const MonoTime started = deps.seams.clock.mono_now();
  for (;;) {
    TakeAudioPoll poll = deps.engine.poll(clip);
    if (poll.audio) {
      auto decoded = decode_take_audio(*poll.audio);
      if (!decoded) return LoadResult(std::unexpected(std::move(decoded.error())));
      return with_gain(take_at_host_rate(std::move(*decoded), rate), 0.0f);
    }
    if (!still_wanted(shared, clip)) return std::nullopt;
    const auto waited = deps.seams.clock.mono_now() - started;
    if (!poll.pending && waited > ENGINE_AUDIO_MISSING_AFTER)
      return LoadResult(std::unexpected(std::string(TAKE_NOT_FROM_LYVO)));
    if (waited > ENGINE_AUDIO_GIVE_UP_AFTER)
      return LoadResult(std::unexpected(std::string(TAKE_TOO_SLOW)));
    deps.seams.sleeper.sleep_for(ENGINE_AUDIO_POLL);
  }
}

// The rate the take is made for: the host's, or 48 kHz before an initialize.
double take_rate(const PluginShared& shared) {
  const double host_rate = shared.host_sample_rate.load(std::memory_order_relaxed);
  return host_rate > 0.0 ? host_rate : DEFAULT_TAKE_RATE;
}

std::optional<LoadResult> load_from_best_source(PluginShared& shared, const TakeRequest& request,
                                                double rate, const TakeLoaderDeps& deps) {
  const std::filesystem::path original = original_take_path(request.clip, deps.seams.env);
  if (file_exists(original)) return with_gain(load_take_wav(original, rate), 0.0f);
  if (!request.wav.empty() && file_exists(request.wav)) {
    const float gain_db = deps.engine.take_wav_gain_db(request.clip);
    return with_gain(load_take_wav(request.wav, rate), gain_db);
  }
  return load_from_engine(shared, request.clip, rate, deps);
}

void store_result(PluginShared& shared, const TakeRequest& request, LoadResult result) {
  // Compared and cleared in one step, so of two loaders of the same take only the first stores,
  // and a take asked for in between is never cleared by mistake.
  if (!shared.requested_take_id.compare_and_set(request.clip, "")) return;
  if (!result) {
    shared.fetch_error.set(std::move(result.error()));
    return;
  }
  shared.take_gain_db.store(result->gain_db, std::memory_order_relaxed);
  shared.loaded_frames.store(result->samples.left.size(), std::memory_order_relaxed);
  auto buffer = std::make_unique<TakeBuffer>(TakeBuffer{.take_id = request.clip,
                                                        .left = std::move(result->samples.left),
                                                        .right = std::move(result->samples.right),
                                                        .start_beats = request.start_beats,
                                                        .end_beats = request.end_beats});
  shared.take.put(std::move(buffer));
  shared.loaded_take_id.set(request.clip);
  shared.fetch_error.set("");
}

}  // namespace

TakeLoaderDeps take_loader_deps(const Seams& seams) {
  return {seams, process_engine_take_audio()};
}

void clear_loaded_take(PluginShared& shared) {
  shared.take.put(nullptr);
  shared.loaded_frames.store(0, std::memory_order_relaxed);
  shared.loaded_take_id.set("");
}

void fetch_take_for_playback(const std::shared_ptr<PluginShared>& shared,
                             const TakeRequest& request, const TakeLoaderDeps& deps) {
  std::optional<LoadResult> result;
  // A host that keeps changing its rate is not followed for good: each rate's own loader is
  // there to store its take.
  constexpr int MAX_READS = 4;
  for (int read = 1;; ++read) {
    const double rate = take_rate(*shared);
    try {
      result = load_from_best_source(*shared, request, rate, deps);
    } catch (const std::exception& e) {
      // Out of memory for a huge take, say: the user sees why instead of the host going down.
      result = open_failure(e.what());
    }
    // The host took up another rate while the take was read: audio made for the old one would
    // play too fast or too slow, and a loader the new rate started may finish after this one and
    // drop its own result, so the take is made again for the new rate.
    if (!result || !*result || take_rate(*shared) == rate || read == MAX_READS) break;
  }
  if (result) store_result(*shared, request, std::move(*result));
}

void load_channel_take(const std::shared_ptr<PluginShared>& shared, ChannelTake take,
                       const TakeLoaderDeps& deps) {
  shared->requested_take_id.set(take.clip);
  if (shared->loaded_take_id.get() != take.clip) clear_loaded_take(*shared);
  TakeRequest request{.clip = std::move(take.clip),
                      .wav = std::move(take.wav),
                      .start_beats = take.start_beats,
                      .end_beats = take.end_beats};
  auto started = deps.seams.spawner.spawn(
      "", [shared, request, deps] { fetch_take_for_playback(shared, request, deps); });
  if (!started) {
    // No loader will come, so the request ends here with the reason, as a failed load would.
    store_result(*shared, request, open_failure(started.error()));
  }
}

}  // namespace quenlo
