// decode_take_audio and compute_wave, per minute of audio.
#include "audio/take_audio.h"

#include <benchmark/benchmark.h>

#include "../core/tests/fixtures/tone_mp3.h"
#include "bench_audio_data.h"

namespace quenlo {
namespace {

// The fixture's MPEG-1 layer III frames (after its info frame) repeated to a minute.
Bytes minute_mp3() {
  static constexpr int KBPS[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  std::vector<ByteView> frames;
  ByteView all(fixtures::TONE_MP3);
  for (size_t at = 0; at + 4 <= all.size();) {
    int kbps = KBPS[(all[at + 2] >> 4) & 0x0F];
    size_t size = static_cast<size_t>(144 * kbps * 1000 / 44100 + ((all[at + 2] >> 1) & 1));
    if (size == 0 || at + size > all.size()) break;
    frames.push_back(all.subspan(at, size));
    at += size;
  }
  Bytes out;
  for (size_t n = 1; n * 1152 < bench::MINUTE_FRAMES; ++n) {
    ByteView f = frames[1 + n % (frames.size() - 1)];
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

void BM_DecodeWavMinute(benchmark::State& state) {
  Bytes wav = bench::minute_wav();
  for (auto _ : state) benchmark::DoNotOptimize(decode_take_audio(wav));
  state.SetLabel("16-bit stereo 44.1 kHz, one minute per iteration");
}
BENCHMARK(BM_DecodeWavMinute)->Unit(benchmark::kMillisecond);

void BM_DecodeMp3Minute(benchmark::State& state) {
  Bytes mp3 = minute_mp3();
  for (auto _ : state) benchmark::DoNotOptimize(decode_take_audio(mp3));
  state.SetLabel("96 kbit/s stereo 44.1 kHz, one minute per iteration");
}
BENCHMARK(BM_DecodeMp3Minute)->Unit(benchmark::kMillisecond);

void BM_ComputeWaveMinute(benchmark::State& state) {
  DecodedAudio audio = decode_take_audio(bench::minute_wav()).value();
  for (auto _ : state) benchmark::DoNotOptimize(compute_wave(audio));
  state.SetLabel("one minute per iteration");
}
BENCHMARK(BM_ComputeWaveMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
