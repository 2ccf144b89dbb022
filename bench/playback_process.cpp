// The audio thread's cost per frame: process in its main states, next to a plain copy-and-gain
// loop over the same buffers as the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <vector>

#include "lib/construction.h"
#include "lib/playback.h"

namespace quenlo {
namespace {

constexpr double kRate = 48000.0;
constexpr size_t kTakeFrames = 48'000 * 30;

enum class State { Bypass, NoTake, Synced, LoopingPreview };

struct Bench {
  MapEnv env;
  RecordingSpawner spawner{RecordingSpawner::Mode::Refuse};
  std::shared_ptr<ChannelParams> params =
      std::make_shared<ChannelParams>(std::make_shared<EditorWindowState>());
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  ChannelPlugin plugin{ConstructionDeps{env, spawner, system_clock()}, "bench", params, shared};
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
  fw::AudioBlock block;

  Bench(State state, uint32_t frames) : buffers(2, std::vector<float>(frames, 0.1f)) {
    for (auto& b : buffers) pointers.push_back(b.data());
    block.channels = pointers.data();
    block.channel_count = 2;
    block.frames = frames;
    block.sample_rate = kRate;
    block.transport.tempo_valid = true;
    block.transport.tempo = 120.0;
    if (state == State::Bypass) params->bypass.set_plain(1.0f);
    if (state != State::NoTake) put_take();
    shared->take_armed = true;
    shared->take_gain = 0.8f;
    if (state == State::LoopingPreview) {
      shared->region_start = 0.25f;
      shared->region_end = 0.5f;
      shared->preview_playing = true;
      shared->restart_requested = true;
    } else {
      block.transport.playing = true;
      block.transport.pos_beats = 0.0;
    }
  }
  void put_take() {
    auto take = std::make_unique<TakeBuffer>();
    take->left.resize(kTakeFrames);
    std::iota(take->left.begin(), take->left.end(), 0.0f);
    take->right = take->left;
    shared->take_buffer = std::move(take);
  }
  // The host moves on by one block; wraps before the take ends.
  void advance() {
    if (!block.transport.pos_beats) return;
    double next = *block.transport.pos_beats + block.frames / kRate * 2.0;
    block.transport.pos_beats = next > 50.0 ? 0.0 : next;
  }
};

void set_per_frame(benchmark::State& state, uint32_t frames) {
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Process(benchmark::State& state, State which) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Bench bench(which, frames);
  const Clock& clock = system_clock();
  for (auto _ : state) {
    channel_process(bench.plugin, bench.block, clock);
    benchmark::DoNotOptimize(bench.buffers[0].data());
    benchmark::ClobberMemory();
    bench.advance();
  }
  set_per_frame(state, frames);
}

// The floor: every output sample gets one take sample times a gain added, nothing else.
void BM_CopyAndGainFloor(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  Bench bench(State::Synced, frames);
  const TakeBuffer& take = *bench.shared->take_buffer;
  size_t at = 0;
  for (auto _ : state) {
    const float g = bench.shared->take_gain.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
      bench.pointers[0][i] += g * take.left[at + i];
      bench.pointers[1][i] += g * take.right[at + i];
    }
    benchmark::DoNotOptimize(bench.buffers[0].data());
    benchmark::ClobberMemory();
    at = at + 2 * frames < kTakeFrames ? at + frames : 0;
  }
  set_per_frame(state, frames);
}

BENCHMARK(BM_CopyAndGainFloor)->RangeMultiplier(2)->Range(32, 4096);
BENCHMARK_CAPTURE(BM_Process, bypass, State::Bypass)->RangeMultiplier(2)->Range(32, 4096);
BENCHMARK_CAPTURE(BM_Process, no_take, State::NoTake)->RangeMultiplier(2)->Range(32, 4096);
BENCHMARK_CAPTURE(BM_Process, synced, State::Synced)->RangeMultiplier(2)->Range(32, 4096);
BENCHMARK_CAPTURE(BM_Process, looping_preview, State::LoopingPreview)
    ->RangeMultiplier(2)
    ->Range(32, 4096);

}  // namespace
}  // namespace quenlo
