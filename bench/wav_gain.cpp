// apply_wav_gain, per minute of audio.
#include <benchmark/benchmark.h>

#include "audio/take_gain.h"
#include "bench_audio_data.h"

namespace quenlo {
namespace {

void BM_ApplyWavGainMinute(benchmark::State& state) {
  // The argument is the sample width in bits: a minute of stereo is about 10.6 MB at 16 and 15.9
  // MB at 24. It is made once, outside the timed loop.
  Bytes wav = bench::minute_wav(static_cast<uint16_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(apply_wav_gain(wav, -6.0f));
  state.SetLabel(std::to_string(state.range(0)) + "-bit stereo 44.1 kHz, one minute per iteration");
}
BENCHMARK(BM_ApplyWavGainMinute)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
