// transcribe_take in pitch and drum mode on a minute of audio; `x_real_time` is how many minutes
// of audio one minute of work transcribes.
#include "transcribe/transcribe.h"

#include <benchmark/benchmark.h>

#include "bench_audio_data.h"

namespace quenlo {
namespace {

void run(benchmark::State& state, bool drums) {
  Bytes wav = bench::minute_wav();
  for (auto _ : state) benchmark::DoNotOptimize(transcribe_take(wav, drums, 120.0));
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.SetLabel("one minute per iteration");
}

void BM_TranscribePitchMinute(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(BM_TranscribePitchMinute)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TranscribeDrumsMinute(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_TranscribeDrumsMinute)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quenlo
