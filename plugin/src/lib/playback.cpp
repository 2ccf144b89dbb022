#include "lib/playback.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/wall_clock.h"
#include "engine/host_transport.h"
#include "lib/construction.h"
#include "lib/saturating.h"
#include "lib/stereo_mix.h"

namespace quenlo {
namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float MAX_TAKE_GAIN = 4.0f;

// The block's position in beats, when it is known. Plain fields rather than an optional: the
// audio thread copies it whole, and a wide load of a flag and a value stored apart stalls.
struct Beats {
  bool known = false;
  double at = 0.0;
};

// Copies the transport into the instance's record and the process-wide values; returns the
// block's position in beats.
Beats mirror_transport(PluginShared& shared, const fw::Transport& t, double sample_rate,
                       uint64_t now_ms) {
  if (t.tempo_valid) {
    shared.host_tempo.store(t.tempo, relaxed);
    HOST_TEMPO.store(t.tempo, relaxed);
    HOST_TEMPO_AT_MS.store(now_ms, relaxed);
  }
  if (t.time_sig_valid) {
    shared.time_sig_numerator.store(t.time_sig_numerator, relaxed);
    shared.time_sig_denominator.store(t.time_sig_denominator, relaxed);
  }
  Beats beats;
  if (t.pos_beats.has_value())
    beats = {true, *t.pos_beats};
  else if (t.tempo_valid)
    beats = {true, static_cast<double>(t.pos_samples) / sample_rate / 60.0 * t.tempo};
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
  if (beats.known) HOST_POSITION_BEATS.store(beats.at, relaxed);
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

// A stretch of samples [begin, end) of the block that plays consecutive take frames from
// `first`, or plays none.
struct Run {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool plays = false;
  uint64_t first = 0;
};

// Hands out the block's runs in order; moves the preview along as the samples pass.
struct RunPicker {
  const BlockPlan& plan;
  std::optional<uint64_t>& preview_position;
  uint32_t synced_begin = 0;  // synced samples [synced_begin, synced_end) lie inside the take
  uint32_t synced_end = 0;
  bool reached_end = false;

  RunPicker(const BlockPlan& p, std::optional<uint64_t>& position, uint32_t frames)
      : plan(p), preview_position(position) {
    if (plan.mode != Mode::Synced) return;
    // Sample i plays frame first + i when 0 <= first + i < n.
    const int64_t first = plan.synced_first;
    if (first < 0)
      synced_begin = first < -static_cast<int64_t>(frames) ? frames : static_cast<uint32_t>(-first);
    synced_end = synced_begin;
    if (synced_begin < frames && (first < 0 || static_cast<uint64_t>(first) < plan.n)) {
      const uint64_t from = first < 0 ? 0 : static_cast<uint64_t>(first);
      synced_end = synced_begin +
                   static_cast<uint32_t>(std::min<uint64_t>(plan.n - from, frames - synced_begin));
    }
  }

  // The run that starts at sample i and ends no later than `limit`.
  Run next(uint32_t i, uint32_t limit) {
    if (plan.mode == Mode::Synced) {
      if (i < synced_begin) return {i, std::min(synced_begin, limit), false, 0};
      if (i < synced_end) {
        const uint64_t frame = static_cast<uint64_t>(plan.synced_first + static_cast<int64_t>(i));
        return {i, std::min(synced_end, limit), true, frame};
      }
      return {i, limit, false, 0};
    }
    if (plan.mode != Mode::Preview) return {i, limit, false, 0};
    return next_preview(i, limit);
  }

  // Per sample: a part wraps to its start at its end; q plays while q < end and q < n, and the
  // position moves on by one (stopping at the top of its range); q >= n ends a whole preview.
  Run next_preview(uint32_t i, uint32_t limit) {
    const TakeRegion& r = plan.region;
    uint64_t q = *preview_position;
    if (!r.whole && q >= r.end) q = r.start;
    const uint64_t playable = std::min(r.end, plan.n);
    const uint32_t count = limit - i;
    if (q < playable) {
      const auto len = static_cast<uint32_t>(std::min<uint64_t>(count, playable - q));
      preview_position = q + len;
      return {i, i + len, true, q};
    }
    // Past the region of a whole preview: nothing plays for the rest of the stretch.
    const uint64_t last = q > UINT64_MAX - (count - 1) ? UINT64_MAX : q + (count - 1);
    preview_position = last == UINT64_MAX ? last : last + 1;
    if (last >= plan.n) reached_end = true;
    return {i, limit, false, 0};
  }
};

// The take's gain for the samples of one chunk: constant while the volume smoother rests,
// else one smoother step per sample.
constexpr uint32_t CHUNK = 256;

struct ChunkGain {
  bool constant = true;
  float value = 0.0f;
  float steps[CHUNK];

  void take(fw::Param& volume, float gain, uint32_t count) {
    constant = volume.smoothed_settled();
    if (constant) {
      value = volume.smoothed_next() * gain;
      return;
    }
    volume.smoothed_fill(steps, count, gain);
  }
};

// out[k] = dry[k] + g(k) * x(k) over one run of one channel; a missing dry signal is 0.0.
template <class Gain, class Take>
void add_to_dry(float* out, const float* dry, uint32_t len, Gain g, Take x) {
  if (dry == nullptr) {
    for (uint32_t k = 0; k < len; ++k) out[k] = 0.0f + g(k) * x(k);
  } else if (dry == out) {
    for (uint32_t k = 0; k < len; ++k) out[k] += g(k) * x(k);
  } else {
    for (uint32_t k = 0; k < len; ++k) out[k] = dry[k] + g(k) * x(k);
  }
}

// The dry signal alone over a run that plays no take.
void copy_dry(float* out, const float* dry, uint32_t len) {
  if (dry == nullptr)
    std::fill(out, out + len, 0.0f);
  else if (dry != out)
    std::copy(dry, dry + len, out);
}

// One run on every output channel: the take's frame times the gain added to each channel's dry
// signal (its input, or silence while the input is off); x is the mean of both take channels on
// a one-channel output. Frames of `right` past its end read as 0.0.
template <class Gain>
void add_run(const fw::AudioBlock& block, bool input_on, const TakeBuffer& take, const Run& run,
             Gain g) {
  const uint32_t len = run.end - run.begin;
  const float* left = take.left.data() + run.first;
  const uint64_t right_size = take.right.size();
  const uint32_t with_right =
      run.first >= right_size
          ? 0
          : static_cast<uint32_t>(std::min<uint64_t>(len, right_size - run.first));
  const float* right = take.right.data() + (with_right > 0 ? run.first : 0);
  auto gain_at = [&](uint32_t from) {
    return [&g, at = run.begin + from](uint32_t k) { return g(at + k); };
  };
  for (uint32_t c = 0; c < block.channel_count; ++c) {
    float* out = block.channels[c] + run.begin;
    const float* in = fw::block_input(block, c);
    const float* dry = input_on && in != nullptr ? in + run.begin : nullptr;
    const float* dry_past = dry == nullptr ? nullptr : dry + with_right;
    if (block.channel_count == 1) {
      add_to_dry(out, dry, with_right, gain_at(0),
                 [&](uint32_t k) { return (left[k] + right[k]) * 0.5f; });
      add_to_dry(out + with_right, dry_past, len - with_right, gain_at(with_right),
                 [&](uint32_t k) { return (left[with_right + k] + 0.0f) * 0.5f; });
    } else if (c == 0) {
      add_to_dry(out, dry, len, gain_at(0), [&](uint32_t k) { return left[k]; });
    } else {
      add_to_dry(out, dry, with_right, gain_at(0), [&](uint32_t k) { return right[k]; });
      add_to_dry(out + with_right, dry_past, len - with_right, gain_at(with_right),
                 [](uint32_t) { return 0.0f; });
    }
  }
}

// A run with no take: each channel's dry signal as it is.
void add_silent_run(const fw::AudioBlock& block, bool input_on, const Run& run) {
  for (uint32_t c = 0; c < block.channel_count; ++c) {
    const float* in = fw::block_input(block, c);
    copy_dry(block.channels[c] + run.begin, input_on && in != nullptr ? in + run.begin : nullptr,
             run.end - run.begin);
  }
}

// The mix, chunk by chunk and run by run, writing every output sample once. Returns the last
// frame played, or -1.
int64_t mix(fw::AudioBlock& block, const BlockPlan& plan, fw::Param& take_volume,
            RunPicker& picker) {
  int64_t last = -1;
  ChunkGain gain;
  for (uint32_t chunk = 0; chunk < block.frames; chunk += CHUNK) {
    const uint32_t limit = std::min(block.frames - chunk, CHUNK) + chunk;
    gain.take(take_volume, plan.gain, limit - chunk);
    for (uint32_t i = chunk; i < limit;) {
      const Run run = picker.next(i, limit);
      i = run.end;
      if (!run.plays) {
        add_silent_run(block, plan.input_on, run);
      } else if (gain.constant) {
        add_run(block, plan.input_on, *plan.take, run, [g = gain.value](uint32_t) { return g; });
      } else {
        add_run(block, plan.input_on, *plan.take, run,
                [&gain, chunk](uint32_t at) { return gain.steps[at - chunk]; });
      }
      if (run.plays) last = static_cast<int64_t>(run.first + (run.end - run.begin) - 1);
    }
  }
  return last;
}

// The common block: in time with the host, stereo, the input on, the volume at rest and the
// take under every sample from frame `first` on. Both channels in one pass with one gain: the same
// sums the run-by-run mix makes. False, having written nothing, for any other block.
bool mix_settled_stereo(fw::AudioBlock& block, const TakeBuffer& take, int64_t first, float gain,
                        fw::Param& take_volume) {
  const uint32_t frames = block.frames;
  if (block.channel_count != 2 || !take_volume.smoothed_settled() || first < 0) return false;
  const auto from = static_cast<uint64_t>(first);
  const uint64_t playable = std::min(take.left.size(), take.right.size());
  if (frames == 0 || from > playable || playable - from < frames) return false;
  float* out0 = block.channels[0];
  float* out1 = block.channels[1];
  // Outputs sharing memory would need the channels one after the other.
  if (out0 + frames > out1 && out1 + frames > out0) return false;
  const float g = take_volume.smoothed_current() * gain;
  const float* left = take.left.data() + from;
  const float* right = take.right.data() + from;
  const float* in0 = fw::block_input(block, 0);
  const float* in1 = fw::block_input(block, 1);
  // Both in place, or both apart: an input apart from its output overlaps no output (the
  // framework hands over no other).
  if (in0 == nullptr || in1 == nullptr || (in0 == out0) != (in1 == out1)) return false;
  mix_stereo({out0, out1, in0, in1, left, right, g, frames});
  return true;
}

// Preview position (only with a take): forgotten unless a preview runs; set to the region
// start when it restarts or has no position yet. The region is worked out only for a preview.
Mode preview_step(ChannelPlugin& plugin, BlockPlan& plan, bool playing, bool active) {
  PluginShared& shared = *plugin.shared;
  // Swapped only when set: a plain load is cheaper than a locked swap on every block.
  const bool restart =
      shared.restart_requested.load(relaxed) && shared.restart_requested.exchange(false, relaxed);
  if (playing || !active) {
    plugin.preview_position.reset();
    return active ? Mode::Synced : Mode::Silent;
  }
  plan.region =
      take_region(shared.region_start.load(relaxed), shared.region_end.load(relaxed), plan.n);
  if (restart || !plugin.preview_position) plugin.preview_position = plan.region.start;
  return Mode::Preview;
}

// 60 / tempo, or 0.5 without a valid tempo; divides only when the tempo moved.
double seconds_per_beat(ChannelPlugin& plugin, const fw::Transport& t) {
  if (!t.tempo_valid) return 0.5;
  const double tempo = std::isnan(t.tempo) ? 1.0 : std::max(t.tempo, 1.0);
  if (tempo != plugin.beat_tempo) {
    plugin.beat_tempo = tempo;
    plugin.beat_seconds = 60.0 / tempo;
  }
  return plugin.beat_seconds;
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

[[gnu::hot]] void channel_process(ChannelPlugin& plugin, fw::AudioBlock& block,
                                  const Clock& clock) {
  PluginShared& shared = *plugin.shared;
  ChannelParams& params = *plugin.params;
  const fw::Transport& t = block.transport;
  const Beats beats = mirror_transport(shared, t, block.sample_rate, wall_ms_coarse(clock));
  if (params.bypass.on()) {
    plugin.preview_position.reset();
    fw::pass_input(block, 0, block.frames);
    return;
  }
  const bool take_on = params.take_on.on();
  BlockPlan plan;
  plan.input_on = params.input_on.on();
  const bool was_previewing = shared.preview_playing.load(relaxed);

  plan.take = shared.take.for_block();
  plan.n = plan.take ? plan.take->left.size() : 0;

  if (t.playing != plugin.last_host_playing) shared.preview_playing.store(false, relaxed);
  plugin.last_host_playing = t.playing;

  const bool synced =
      !shared.user_stopped.load(relaxed) && t.playing && take_on && shared.take_armed.load(relaxed);
  shared.playing_in_channel.store(plan.take != nullptr && synced, relaxed);
  const bool active =
      synced || (was_previewing && take_on && shared.preview_playing.load(relaxed) && !t.playing);

  if (plan.take) {
    plan.mode = preview_step(plugin, plan, t.playing, active);
    if (plan.mode == Mode::Synced && !beats.known) plan.mode = Mode::Silent;
    if (plan.mode == Mode::Synced)
      plan.synced_first = round_to_i64((beats.at - plan.take->start_beats) *
                                       (seconds_per_beat(plugin, t) * block.sample_rate));
  } else {
    plugin.preview_position.reset();
  }
  // NaN is kept out here, so an odd gain can never poison the channel.
  const float gain = shared.take_gain.load(relaxed);
  plan.gain = gain > 0.0f ? std::min(gain, MAX_TAKE_GAIN) : 0.0f;

  int64_t last = -1;
  bool reached_end = false;
  if (plan.mode == Mode::Synced && plan.input_on &&
      mix_settled_stereo(block, *plan.take, plan.synced_first, plan.gain, params.take_volume)) {
    last = plan.synced_first + static_cast<int64_t>(block.frames) - 1;
  } else {
    RunPicker picker(plan, plugin.preview_position, block.frames);
    last = mix(block, plan, params.take_volume, picker);
    reached_end = picker.reached_end;
  }
  if (!active) return;
  if (last >= 0) shared.playhead_frame.store(static_cast<uint64_t>(last), relaxed);
  if (reached_end) shared.preview_playing.store(false, relaxed);
}

void plugin_initialize(ChannelPlugin& plugin, float sample_rate, const TakeLoaderDeps& deps) {
  log_timing_mark(deps.seams.env,
                  fmt::format("plugin: initialize / setActive ({} Hz)", sample_rate));
  const auto rate = static_cast<double>(sample_rate);
  plugin.shared->host_sample_rate.store(rate, relaxed);
  ChannelTake take = plugin.params->channel_take();
  if (!take.clip.empty()) {
    // Host-level test runs have no editor to press play; this hook arms the take instead.
    if (deps.seams.env.get(DATA_DIR_VAR) && deps.seams.env.get(TEST_ARM_TAKE_VAR))
      plugin.shared->take_armed.store(true, relaxed);
    const bool new_rate = rate != plugin.last_sample_rate;  // true when either is NaN
    if (new_rate || plugin.shared->loaded_take_id.get() != take.clip)
      load_channel_take(plugin.shared, std::move(take), deps);
  }
  plugin.last_sample_rate = rate;
}

}  // namespace quenlo
