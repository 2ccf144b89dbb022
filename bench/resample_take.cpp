// Converting a three-minute stereo take from 44.1 kHz to 48 kHz, as a take loader does.
#include "take/resample_take.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace quenlo {
namespace {

void BM_ResampleThreeMinutes(benchmark::State& state) {
  const size_t frames = 180 * 44'100;
  TakeSamples take;
  take.left.resize(frames);
  take.right.resize(frames);
  // At 44.1 kHz, 0.0627 radians a frame is a tone of about 440 Hz on the left, and 0.0411 about
  // 288 Hz on the right.
  for (size_t k = 0; k < frames; ++k) {
    take.left[k] = static_cast<float>(std::sin(0.0627 * static_cast<double>(k)));
    take.right[k] = static_cast<float>(std::sin(0.0411 * static_cast<double>(k)));
  }
  for (auto _ : state) {
    // The samples are moved into the call, so every pass needs its own copy, made while the timer
    // is stopped.
    state.PauseTiming();
    TakeSamples copy = take;
    state.ResumeTiming();
    TakeSamples out = resample_take(std::move(copy), 44'100.0, 48'000.0);
    benchmark::DoNotOptimize(out.left.data());
  }
  // Each iteration counts 7,938,000 frames, a stereo pair being one.
  state.counters["source_frames_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ResampleThreeMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
