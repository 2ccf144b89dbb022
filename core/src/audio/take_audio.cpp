#include "audio/take_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/wav_reader.h"

namespace quenlo {
namespace {

// Splits interleaved samples into left and right; channels past the second are not used.
template <typename SampleAt>
DecodedAudio split_channels(size_t sample_count, size_t channels, SampleAt sample_at) {
  size_t frames = sample_count / channels;
  DecodedAudio out;
  out.left.resize(frames);
  out.right.resize(frames);
  size_t second = channels >= 2 ? 1 : 0;
  for (size_t f = 0; f < frames; ++f) {
    out.left[f] = sample_at(f * channels);
    out.right[f] = sample_at(f * channels + second);
  }
  return out;
}

}  // namespace

DecodedAudio decode_wav_samples(const WavData& wav) {
  const WavSpec& spec = wav.spec;
  DecodedAudio out;
  if (spec.format == SampleFormat::Float) {
    out = split_channels(wav.sample_count, spec.channels,
                         [&](size_t i) { return wav_float_sample(wav, i); });
  } else {
    float scale = std::ldexp(1.0f, spec.bits_per_sample - 1);
    out = split_channels(wav.sample_count, spec.channels, [&](size_t i) {
      return static_cast<float>(wav_int_sample(wav, i)) / scale;
    });
  }
  out.sample_rate = spec.sample_rate;
  return out;
}

std::expected<DecodedAudio, std::string> decode_take_audio(ByteView bytes) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    auto wav = read_wav(bytes);
    if (!wav) return std::unexpected(fmt::format("Couldn’t read the take: {}", wav.error()));
    return decode_wav_samples(*wav);
  }
  return decode_mp3(bytes);
}

std::vector<float> compute_wave(const DecodedAudio& audio) {
  std::vector<float> wave;
  const uint64_t n = audio.left.size();
  if (n == 0) return wave;
  wave.reserve(2 * WAVE_BUCKETS);
  for (uint64_t b = 0; b < WAVE_BUCKETS; ++b) {
    uint64_t start = b * n / WAVE_BUCKETS;
    uint64_t end = std::min(std::max((b + 1) * n / WAVE_BUCKETS, start + 1), n);
    float peak = 0.0f;
    double sum = 0.0;
    for (uint64_t j = start; j < end; ++j) {
      float m = (audio.left[j] + audio.right[j]) * 0.5f;
      float a = std::fabs(m);
      if (a > peak) peak = a;  // a NaN never wins this comparison
      sum += static_cast<double>(m * m);
    }
    wave.push_back(peak);
    wave.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(end - start))));
  }
  float top = wave[0] > 0.0f ? wave[0] : 0.0f;
  for (size_t i = 0; i < wave.size(); i += 2)
    if (wave[i] > top) top = wave[i];
  top = std::max(top, 0.000001f);
  for (float& v : wave) {
    float q = v / top;
    v = std::isnan(q) ? 1.0f : std::min(q, 1.0f);
  }
  return wave;
}

}  // namespace quenlo
