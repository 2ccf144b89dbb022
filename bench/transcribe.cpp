// transcribe_take in pitch and drum mode, per minute of audio.
#include "transcribe/transcribe.h"

#include <benchmark/benchmark.h>

#include "bench_audio_data.h"

namespace quenlo {
namespace {

void BM_TranscribePitchMinute(benchmark::State& state) {
  Bytes wav = bench::minute_wav();
  for (auto _ : state) benchmark::DoNotOptimize(transcribe_take(wav, false, 120.0));
  state.SetLabel("one minute per iteration");
}
BENCHMARK(BM_TranscribePitchMinute)->Unit(benchmark::kMillisecond);

void BM_TranscribeDrumsMinute(benchmark::State& state) {
  Bytes wav = bench::minute_wav();
  for (auto _ : state) benchmark::DoNotOptimize(transcribe_take(wav, true, 120.0));
  state.SetLabel("one minute per iteration");
}
BENCHMARK(BM_TranscribeDrumsMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
