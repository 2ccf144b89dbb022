// The audio thread's cost per block, each beside a plain loop doing the same job on the same
// buffers. Through the bundle's VST3 process with a take playing (the host's road: parameter
// changes, transport, input copied to output, the mix), against `out = in + g * take`; and the
// plug-in's own process in its main states, in place, against `out += g * take`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bundle_take.h"
#include "lib/construction.h"
#include "lib/playback.h"
#include "paired.h"
#include "temp_dir.h"
#include "test_seams.h"

namespace quenlo {
namespace {

constexpr double kRate = 48000.0;
constexpr size_t kTakeFrames = 48'000 * 30;
constexpr int32_t kMaxBlock = 4096;

// Enough blocks per batch that a batch takes tens of microseconds.
int64_t batch_for(size_t frames) {
  return std::max<int64_t>(1, 65536 / static_cast<int64_t>(frames));
}

// ---- through the bundle ---------------------------------------------------------------------

// Waits (up to a minute) for the bundle's log to say its warm-up is done.
bool warmed_up(const std::filesystem::path& data) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream log(data / "quenlo.log");
    for (std::string line; std::getline(log, line);)
      if (line.find("plugin: warm-up done") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One bundle instance for the whole run, its take loaded and playing.
struct BundleRun {
  test::TempDir dir;
  std::unique_ptr<test::BundleTake> bundle;
  std::vector<float> take_left, take_right;  // the same samples the plug-in plays
  std::string error;

  BundleRun() {
    ::setenv(DATA_DIR_VAR, dir.path().c_str(), 1);
    auto started =
        test::BundleTake::start(QUENLO_BUNDLE, dir.path(), kRate, kMaxBlock, kTakeFrames);
    if (!started) {
      error = started.error();
      return;
    }
    bundle = std::move(*started);
    host::PreparedBlock first(2, 64, kRate);
    if (!bundle->wait_for_take(first)) error = "the take never played";
    // The bundle's warm-up (fonts, pictures) runs on threads of its own: measured blocks start
    // after it, so it takes no time nor cache from them.
    if (!warmed_up(dir.path())) error = "the bundle's warm-up never ended";
    for (size_t f = 0; f < kTakeFrames; ++f) {
      take_left.push_back(test::bundle_take_sample(f, 0));
      take_right.push_back(test::bundle_take_sample(f, 1));
    }
  }
  static BundleRun& get() {
    static auto* run = new BundleRun();  // kept: the bundle's threads outlive the benchmarks
    return *run;
  }
};

enum class Automation { None, VolumeEveryBlock };

void BM_VstProcess(benchmark::State& state, Automation automation) {
  BundleRun& run = BundleRun::get();
  if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
  const auto frames = static_cast<int32_t>(state.range(0));
  host::PreparedBlock block(2, frames, kRate);
  for (auto& c : block.input()) std::fill(c.begin(), c.end(), 0.1f);
  // Hosts hand over a change list every block, most often empty; automation moves the volume.
  auto changes = vst3host::make<vst3host::ParameterChanges>();
  auto volume_up = vst3host::make<vst3host::ParameterChanges>();
  auto volume_down = vst3host::make<vst3host::ParameterChanges>();
  const vst3::ParamID volume = fw::param_id_hash("take_volume");
  volume_up->add(volume, 0, 0.9);
  volume_down->add(volume, 0, 0.7);
  host::BlockTransport t;
  t.playing = true, t.tempo = 120.0, t.time_sig = std::pair(4, 4), t.cycle = std::pair(0.0, 16.0);
  t.pos_beats = 0.0;
  block.set_transport(t);
  vst3::ProcessContext& context = block.context();
  int64_t pos = 0, floor_at = 0, blocks = 0;
  float g = 1.0f;
  benchmark::DoNotOptimize(g);  // a gain the compiler cannot fold away, as the plug-in's is
  auto& in = block.input();
  auto& out = const_cast<std::vector<std::vector<float>>&>(block.output());
  const size_t n = static_cast<size_t>(frames);
  bench::run_paired(
      state,
      [&] {
        context.projectTimeSamples = pos;
        context.projectTimeMusic = static_cast<double>(pos) / kRate * 2.0;
        vst3host::ParameterChanges* list = changes.get();
        if (automation == Automation::VolumeEveryBlock)
          list = (++blocks & 1) != 0 ? volume_up.get() : volume_down.get();
        block.run(run.bundle->instance->processor(), list);
        benchmark::DoNotOptimize(out[0].data());
        pos = pos + 2 * frames < static_cast<int64_t>(kTakeFrames) ? pos + frames : 0;
      },
      [&] {
        const float* l = run.take_left.data() + floor_at;
        const float* r = run.take_right.data() + floor_at;
        float* o0 = out[0].data();
        float* o1 = out[1].data();
        const float* i0 = in[0].data();
        const float* i1 = in[1].data();
        for (size_t i = 0; i < n; ++i) {
          o0[i] = i0[i] + g * l[i];
          o1[i] = i1[i] + g * r[i];
        }
        benchmark::DoNotOptimize(o0);
        benchmark::ClobberMemory();
        floor_at =
            floor_at + 2 * frames < static_cast<int64_t>(kTakeFrames) ? floor_at + frames : 0;
      },
      batch_for(n));
}

// ---- the plug-in's process in place ---------------------------------------------------------

enum class State { Bypass, NoTake, Synced, LoopingPreview };

struct InPlace {
  test::TestSeams t;  // refuses threads: a benchmark block starts none
  std::shared_ptr<ChannelParams> params =
      std::make_shared<ChannelParams>(std::make_shared<EditorWindowState>());
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  ChannelPlugin plugin{Seams{system_clock(), t.sleeper, t.env, t.spawner, t.tools, t.opener,
                             system_socket_wait(), system_waiter()},
                       "bench", params, shared};
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
  fw::AudioBlock block;

  InPlace(State state, uint32_t frames) : buffers(2, std::vector<float>(frames, 0.1f)) {
    t.spawner.set_mode(RecordingSpawner::Mode::Refuse);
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
    shared->take.put(std::move(take));
  }
  // The host moves on by one block; wraps before the take ends.
  void advance() {
    if (!block.transport.pos_beats) return;
    double next = *block.transport.pos_beats + block.frames / kRate * 2.0;
    block.transport.pos_beats = next > 50.0 ? 0.0 : next;
  }
};

void BM_Process(benchmark::State& state, State which) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  InPlace in_place(which, frames);
  std::vector<float> take(kTakeFrames);
  std::iota(take.begin(), take.end(), 0.0f);
  const Clock& clock = system_clock();
  size_t at = 0;
  bench::run_paired(
      state,
      [&] {
        channel_process(in_place.plugin, in_place.block, clock);
        benchmark::DoNotOptimize(in_place.buffers[0].data());
        benchmark::ClobberMemory();
        in_place.advance();
      },
      [&] {
        // The floor: every output sample gets one take sample times a gain added, nothing else.
        const float g = in_place.shared->take_gain.load(std::memory_order_relaxed);
        float* o0 = in_place.pointers[0];
        float* o1 = in_place.pointers[1];
        const float* x = take.data() + at;
        for (uint32_t i = 0; i < frames; ++i) {
          o0[i] += g * x[i];
          o1[i] += g * x[i];
        }
        benchmark::DoNotOptimize(o0);
        benchmark::ClobberMemory();
        at = at + 2 * frames < kTakeFrames ? at + frames : 0;
      },
      batch_for(frames));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t frames : {64, 512, 2048}) b->Arg(frames);
  bench::paired(b, 10);  // the small blocks vary most on a shared machine
}

BENCHMARK_CAPTURE(BM_VstProcess, synced, Automation::None)->Apply(sizes);
BENCHMARK_CAPTURE(BM_VstProcess, synced_volume_automated, Automation::VolumeEveryBlock)
    ->Apply(sizes);
BENCHMARK_CAPTURE(BM_Process, synced, State::Synced)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Process, looping_preview, State::LoopingPreview)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Process, no_take, State::NoTake)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Process, bypass, State::Bypass)->Apply(sizes);

}  // namespace
}  // namespace quenlo
