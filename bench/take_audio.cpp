// Loading a take, stage by stage, each beside a plain loop that does the same work with the same
// output: reading a three-minute 44.1 kHz WAV from disk, decoding its samples, converting it to
// 48 kHz, and decoding a three-minute MP3 (made with sox at 192 kbit/s from pink noise and a
// rising tone). The waveform and the whole decode of a minute are timed as before.
#include "audio/take_audio.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio/take_files.h"
#include "bench_audio_data.h"
#include "paired.h"
#include "resample_reference.h"
#include "take/resample_take.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

constexpr size_t THREE_MINUTES = 180 * bench::RATE;

// The files every stage reads, made once for the run.
struct Inputs {
  test::TempDir dir;
  std::filesystem::path wav_path = dir.path() / "take.wav";
  std::filesystem::path mp3_path = dir.path() / "take.mp3";
  Bytes wav, mp3;
  std::string mp3_error;

  Inputs() {
    wav = bench::minute_wav(16, 3);
    (void)write_file_bytes(wav_path, wav);
    const std::string make_mp3 = "sox -n -r 44100 -c 2 -C 192 '" + mp3_path.string() +
                                 "' synth 180 pinknoise mix sine 220:880 vol 0.5 2>/dev/null";
    if (std::system(make_mp3.c_str()) != 0) {
      mp3_error = "sox could not make the MP3 (libsox-fmt-mp3 missing?)";
      return;
    }
    auto bytes = read_file_bytes(mp3_path);
    if (bytes) mp3 = std::move(*bytes);
  }
  static Inputs& get() {
    static auto* inputs = new Inputs();
    return *inputs;
  }
};

// ---- reading the file -----------------------------------------------------------------------

Bytes read_plainly(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  ::fstat(fd, &st);
  Bytes out(static_cast<size_t>(st.st_size));
  size_t have = 0;
  while (have < out.size()) {
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  return out;
}

void BM_ReadTakeFile(benchmark::State& state) {
  Inputs& in = Inputs::get();
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(read_file_bytes(in.wav_path)); },
      [&] { benchmark::DoNotOptimize(read_plainly(in.wav_path)); });
  state.SetLabel("three minutes, 16-bit stereo 44.1 kHz WAV (31 MB)");
}
BENCHMARK(BM_ReadTakeFile)
    ->Apply([](auto* b) { bench::paired(b); }) -> Unit(benchmark::kMillisecond);

// ---- decoding its samples -------------------------------------------------------------------

DecodedAudio decode_plainly(const WavData& wav) {
  const size_t frames = wav.sample_count / 2;
  DecodedAudio out;
  out.left.resize(frames);
  out.right.resize(frames);
  const uint8_t* p = wav.data.data();
  for (size_t f = 0; f < frames; ++f, p += 4) {
    out.left[f] = static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    out.right[f] = static_cast<float>(static_cast<int16_t>(p[2] | (p[3] << 8))) / 32768.0f;
  }
  out.sample_rate = wav.spec.sample_rate;
  return out;
}

void BM_DecodeWavSamples(benchmark::State& state) {
  WavData wav = read_wav(Inputs::get().wav).value();
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(decode_wav_samples(wav)); },
      [&] { benchmark::DoNotOptimize(decode_plainly(wav)); });
  state.SetLabel("three minutes, 16-bit stereo 44.1 kHz");
}
BENCHMARK(BM_DecodeWavSamples)
    ->Apply([](auto* b) { bench::paired(b); }) -> Unit(benchmark::kMillisecond);

// ---- converting to the host's rate ----------------------------------------------------------

void BM_ResampleTake(benchmark::State& state) {
  DecodedAudio audio = decode_take_audio(Inputs::get().wav).value();
  const TakeSamples take{audio.left, audio.right};
  bench::run_paired(
      state,
      [&] {
        // The loader hands its samples over (moved); the conversion itself is what is timed.
        TakeSamples out = resampled_take(take, 44'100.0, 48'000.0);
        benchmark::DoNotOptimize(out.left.data());
      },
      [&] {
        TakeSamples out = test::resample_reference(take, 44'100.0, 48'000.0);
        benchmark::DoNotOptimize(out.left.data());
      });
  state.SetLabel("three minutes of stereo, 44.1 to 48 kHz");
}
BENCHMARK(BM_ResampleTake)
    ->Apply([](auto* b) { bench::paired(b); }) -> Unit(benchmark::kMillisecond);

// ---- decoding an MP3 ------------------------------------------------------------------------

// libmpg123 fed the whole stream at once, its float frames split into lists sized up front to
// the stream's exact length.
DecodedAudio decode_mp3_plainly(const Bytes& mp3, size_t frames) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h);
  mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
  mpg123_open_feed(h);
  mpg123_feed(h, mp3.data(), mp3.size());
  DecodedAudio out;
  out.left.reserve(frames);
  out.right.reserve(frames);
  for (;;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int rc = mpg123_decode_frame(h, &num, &audio, &bytes);
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc != MPG123_OK) break;
    const auto* s = reinterpret_cast<const float*>(audio);
    const size_t at = out.left.size(), n = bytes / 8;
    out.left.resize(at + n);
    out.right.resize(at + n);
    for (size_t f = 0; f < n; ++f) {
      out.left[at + f] = s[2 * f];
      out.right[at + f] = s[2 * f + 1];
    }
  }
  mpg123_delete(h);
  out.sample_rate = 44100;
  return out;
}

void BM_DecodeMp3(benchmark::State& state) {
  Inputs& in = Inputs::get();
  if (!in.mp3_error.empty()) return state.SkipWithError(in.mp3_error.c_str());
  const size_t frames = decode_take_audio(in.mp3).value().left.size();
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(decode_take_audio(in.mp3)); },
      [&] { benchmark::DoNotOptimize(decode_mp3_plainly(in.mp3, frames)); });
  state.SetLabel("three minutes, 192 kbit/s stereo 44.1 kHz");
}
BENCHMARK(BM_DecodeMp3)
    ->Apply([](auto* b) { bench::paired(b, 5, 0.5); }) -> Unit(benchmark::kMillisecond);

// ---- the waveform ---------------------------------------------------------------------------

void BM_ComputeWaveMinute(benchmark::State& state) {
  DecodedAudio audio = decode_take_audio(bench::minute_wav()).value();
  for (auto _ : state) benchmark::DoNotOptimize(compute_wave(audio));
  state.SetLabel("one minute per iteration");
}
BENCHMARK(BM_ComputeWaveMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlo
