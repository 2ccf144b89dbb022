#include "lib/playback.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/host_transport.h"
#include "base/log.h"
#include "lib/construction.h"
#include "lib/saturating.h"

namespace quenlo {
namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float MAX_TAKE_GAIN = 4.0f;

// Copies the transport into the instance's record and the process-wide values; returns the
// block's position in beats when it is known.
std::optional<double> mirror_transport(PluginShared& shared, const fw::Transport& t,
                                       double sample_rate, uint64_t now_ms) {
  if (t.tempo_valid) {
    shared.host_tempo.store(t.tempo, relaxed);
    HOST_TEMPO.store(t.tempo, relaxed);
    HOST_TEMPO_AT_MS.store(now_ms, relaxed);
  }
  if (t.time_sig_valid) {
    shared.time_sig_numerator.store(t.time_sig_numerator, relaxed);
    shared.time_sig_denominator.store(t.time_sig_denominator, relaxed);
  }
  std::optional<double> beats = t.pos_beats;
  if (!beats && t.tempo_valid)
    beats = static_cast<double>(t.pos_samples) / sample_rate / 60.0 * t.tempo;
  shared.host_playing.store(t.playing, relaxed);
  // A NaN bound fails the comparison, so it makes the cycle invalid too.
  const bool cycle_valid = t.cycle_beats && t.cycle_beats->second > t.cycle_beats->first;
  if (cycle_valid) {
    shared.cycle_start_beats.store(t.cycle_beats->first, relaxed);
    shared.cycle_end_beats.store(t.cycle_beats->second, relaxed);
    HOST_CYCLE_START_BEATS.store(t.cycle_beats->first, relaxed);
  }
  shared.cycle_valid.store(cycle_valid, relaxed);
  shared.tempo_valid.store(t.tempo_valid, relaxed);
  if (beats) HOST_POSITION_BEATS.store(*beats, relaxed);
  HOST_CYCLE_VALID.store(cycle_valid, relaxed);
  HOST_POSITION_AT_MS.store(now_ms, relaxed);
  HOST_PLAYING.store(t.playing, relaxed);
  return beats;
}

enum class Mode { Silent, Synced, Preview };

// What one block does with the take, decided once before the per-sample loop.
struct BlockPlan {
  Mode mode = Mode::Silent;
  const TakeBuffer* take = nullptr;
  uint64_t n = 0;
  int64_t synced_first = 0;  // take frame under the block's first sample
  TakeRegion region;
  float gain = 0.0f;
  bool input_on = true;
};

// Picks the take frame for one sample, or -1 for none; moves the preview along.
struct FramePicker {
  const BlockPlan& plan;
  std::optional<uint64_t>& preview_position;
  bool reached_end = false;

  int64_t frame(uint32_t i) {
    if (plan.mode == Mode::Synced) {
      const int64_t f = saturating_add(plan.synced_first, i);
      return f >= 0 && static_cast<uint64_t>(f) < plan.n ? f : -1;
    }
    if (plan.mode != Mode::Preview) return -1;
    uint64_t q = *preview_position;
    if (!plan.region.whole && q >= plan.region.end) q = plan.region.start;
    preview_position = q == UINT64_MAX ? q : q + 1;
    if (q >= plan.n) reached_end = true;
    return q < plan.region.end && q < plan.n ? static_cast<int64_t>(q) : -1;
  }
};

void add_frame(float* const* channels, uint32_t channel_count, uint32_t i, const TakeBuffer& take,
               int64_t f, float g) {
  const auto at = static_cast<size_t>(f);
  const float left = take.left[at];
  const float right = at < take.right.size() ? take.right[at] : 0.0f;
  if (channel_count == 1) {
    channels[0][i] += g * ((left + right) * 0.5f);
    return;
  }
  channels[0][i] += g * left;
  for (uint32_t c = 1; c < channel_count; ++c) channels[c][i] += g * right;
}

// The per-sample mix; returns the last frame played, or -1.
int64_t mix(fw::AudioBlock& block, const BlockPlan& plan, fw::Param& take_volume,
            FramePicker& picker) {
  int64_t last = -1;
  for (uint32_t i = 0; i < block.frames; ++i) {
    const float g = take_volume.smoothed_next() * plan.gain;
    const int64_t f = picker.frame(i);
    if (!plan.input_on)
      for (uint32_t c = 0; c < block.channel_count; ++c) block.channels[c][i] = 0.0f;
    if (f < 0) continue;
    add_frame(block.channels, block.channel_count, i, *plan.take, f, g);
    last = f;
  }
  return last;
}

// Preview position (only with a take): forgotten unless a preview runs; set to the region
// start when it restarts or has no position yet.
Mode preview_step(ChannelPlugin& plugin, const TakeRegion& region, bool playing, bool active) {
  const bool restart = plugin.shared->restart_requested.exchange(false, relaxed);
  if (playing || !active) {
    plugin.preview_position.reset();
    return active ? Mode::Synced : Mode::Silent;
  }
  if (restart || !plugin.preview_position) plugin.preview_position = region.start;
  return Mode::Preview;
}

}  // namespace

TakeRegion take_region(float region_start, float region_end, uint64_t n) {
  const auto s = static_cast<double>(std::clamp(region_start, 0.0f, 1.0f));
  const auto e = static_cast<double>(std::clamp(region_end, 0.0f, 1.0f));
  const uint64_t S = trunc_to_u64(s * static_cast<double>(n));
  const uint64_t E = trunc_to_u64(e * static_cast<double>(n));
  TakeRegion r;
  r.start = std::min(S, n);
  r.end = std::min(std::max(E, r.start), n);
  r.whole = r.end <= S || r.end - S >= n - n / 200;
  return r;
}

void channel_process(ChannelPlugin& plugin, fw::AudioBlock& block) {
  channel_process(plugin, block, system_clock());
}

void channel_process(ChannelPlugin& plugin, fw::AudioBlock& block, const Clock& clock) {
  PluginShared& shared = *plugin.shared;
  ChannelParams& params = *plugin.params;
  const fw::Transport& t = block.transport;
  const std::optional<double> beats =
      mirror_transport(shared, t, block.sample_rate, wall_ms(clock));
  if (params.bypass.on()) {
    plugin.preview_position.reset();
    return;
  }
  const double tempo = std::isnan(t.tempo) ? 1.0 : std::max(t.tempo, 1.0);
  const bool take_on = params.take_on.on();
  BlockPlan plan;
  plan.input_on = params.input_on.on();
  const bool was_previewing = shared.preview_playing.load(relaxed);

  std::unique_lock lock(shared.take_buffer_mutex, std::try_to_lock);
  plan.take = lock.owns_lock() ? shared.take_buffer.get() : nullptr;
  plan.n = plan.take ? plan.take->left.size() : 0;
  const double samples_per_beat = (t.tempo_valid ? 60.0 / tempo : 0.5) * block.sample_rate;
  plan.region =
      take_region(shared.region_start.load(relaxed), shared.region_end.load(relaxed), plan.n);

  if (t.playing != plugin.last_host_playing) shared.preview_playing.store(false, relaxed);
  plugin.last_host_playing = t.playing;

  const bool synced =
      !shared.user_stopped.load(relaxed) && t.playing && take_on && shared.take_armed.load(relaxed);
  shared.playing_in_channel.store(plan.take != nullptr && synced, relaxed);
  const bool active =
      synced || (was_previewing && take_on && shared.preview_playing.load(relaxed) && !t.playing);

  if (plan.take) {
    plan.mode = preview_step(plugin, plan.region, t.playing, active);
    if (plan.mode == Mode::Synced && !beats) plan.mode = Mode::Silent;
    if (plan.mode == Mode::Synced)
      plan.synced_first = round_to_i64((*beats - plan.take->start_beats) * samples_per_beat);
  } else {
    plugin.preview_position.reset();
  }
  // NaN is kept out here, so an odd gain can never poison the channel.
  plan.gain = std::fmin(std::fmax(shared.take_gain.load(relaxed), 0.0f), MAX_TAKE_GAIN);

  FramePicker picker{plan, plugin.preview_position};
  const int64_t last = mix(block, plan, params.take_volume, picker);
  if (lock.owns_lock()) lock.unlock();
  if (!active) return;
  if (last >= 0) shared.playhead_frame.store(static_cast<uint64_t>(last), relaxed);
  if (picker.reached_end) shared.preview_playing.store(false, relaxed);
}

void plugin_initialize(ChannelPlugin& plugin, float sample_rate) {
  plugin_initialize(plugin, sample_rate, process_take_loader_deps());
}

void plugin_initialize(ChannelPlugin& plugin, float sample_rate, const TakeLoaderDeps& deps) {
  log_timing_mark(fmt::format("plugin: initialize / setActive ({} Hz)", sample_rate));
  const auto rate = static_cast<double>(sample_rate);
  plugin.shared->host_sample_rate.store(rate, relaxed);
  ChannelTake take = plugin.params->channel_take();
  if (!take.clip.empty()) {
    // Host-level test runs have no editor to press play; this hook arms the take instead.
    if (deps.env.get(DATA_DIR_VAR) && deps.env.get(TEST_ARM_TAKE_VAR))
      plugin.shared->take_armed.store(true, relaxed);
    const bool new_rate = rate != plugin.last_sample_rate;  // true when either is NaN
    if (new_rate || plugin.shared->loaded_take_id.get() != take.clip)
      load_channel_take(plugin.shared, std::move(take), deps);
  }
  plugin.last_sample_rate = rate;
}

}  // namespace quenlo
