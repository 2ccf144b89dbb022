/*
 * Turns the bytes of a WAV or MP3 take into two float channels, and reduces such channels to a
 * short outline of peaks and RMS values. The first four bytes decide the path: RIFF data is
 * parsed, held to the frame limit and split by a loop compiled for its sample width, while
 * anything else goes to the MP3 decoder. Both paths end in the same structure, so the outline does
 * not depend on the source format.
 */
#include "audio/take_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/wav_reader.h"

namespace quenlo {
namespace {

// The signed value of one integer sample of `width` bytes (8-bit samples centred).
template <size_t Width>
int32_t int_at(const uint8_t* p) {
  if constexpr (Width == 1) {
    return static_cast<int32_t>(p[0]) - 128;
  } else if constexpr (Width == 2) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  } else if constexpr (Width == 3) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    // Moves the sample's sign bit up to bit 31 so that the signed shift back copies it down: bytes
    // FF FF FF become 0xFFFFFF00, which is -256, and then -1.
    return static_cast<int32_t>(u << 8) >> 8;
  } else {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
  }
}

float float_at(const uint8_t* p) {
  return std::bit_cast<float>(static_cast<uint32_t>(int_at<4>(p)));
}

// Splits interleaved samples into left and right; channels past the second are not used. Frames
// whose samples are all in the data are read straight from it (sample_of(p) reads the sample at
// p); the rest, cut off at the end, go through sample_at(i), which reads what is missing as 0.
template <size_t Width, typename SampleOf, typename SampleAt>
DecodedAudio split_channels(const WavData& wav, SampleOf sample_of, SampleAt sample_at) {
  const size_t channels = wav.spec.channels;
  const size_t frames = wav.sample_count / channels;
  // Frames that lie wholly in the data. With 10 stereo 16-bit frames counted but only 30 bytes
  // present, 30 / 2 / 2 gives 7, and the last 3 take the slower path. The channel count divides
  // here, so it must not be 0.
  const size_t whole = std::min(frames, wav.data.size() / Width / channels);
  DecodedAudio out;
  out.left.resize(frames);
  out.right.resize(frames);
  // For mono this is 0, so the right channel reads the same sample as the left.
  const size_t second = channels >= 2 ? 1 : 0;
  const uint8_t* data = wav.data.data();
  const size_t stride = channels * Width;
  for (size_t f = 0; f < whole; ++f) {
    const uint8_t* p = data + f * stride;
    out.left[f] = sample_of(p);
    out.right[f] = sample_of(p + second * Width);
  }
  for (size_t f = whole; f < frames; ++f) {
    out.left[f] = sample_at(f * channels);
    out.right[f] = sample_at(f * channels + second);
  }
  return out;
}

// Integers divided by 2^(bits - 1): a power of two, so multiplying by its inverse is exact.
template <size_t Width>
DecodedAudio split_int_channels(const WavData& wav) {
  const float scale = 1.0f / std::ldexp(1.0f, static_cast<int>(Width * 8 - 1));
  return split_channels<Width>(
      wav, [scale](const uint8_t* p) { return static_cast<float>(int_at<Width>(p)) * scale; },
      [&wav, scale](size_t i) { return static_cast<float>(wav_int_sample(wav, i)) * scale; });
}

}  // namespace

DecodedAudio decode_wav_samples(const WavData& wav) {
  const WavSpec& spec = wav.spec;
  DecodedAudio out;
  if (spec.format == SampleFormat::Float) {
    out = split_channels<4>(wav, float_at, [&wav](size_t i) { return wav_float_sample(wav, i); });
  } else {
    switch (spec.bits_per_sample) {
      case 8:
        out = split_int_channels<1>(wav);
        break;
      case 16:
        out = split_int_channels<2>(wav);
        break;
      case 24:
        out = split_int_channels<3>(wav);
        break;
      default:
        out = split_int_channels<4>(wav);
        break;
    }
  }
  out.sample_rate = spec.sample_rate;
  return out;
}

std::expected<DecodedAudio, std::string> decode_take_audio(ByteView bytes, size_t max_frames) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    auto wav = read_wav(bytes);
    if (!wav) return std::unexpected(fmt::format("Couldn’t read the take: {}", wav.error()));
    // Must come before the split, which sizes both channels from this same frame count before it
    // reads a sample.
    if (wav->sample_count / wav->spec.channels > max_frames)
      return std::unexpected(fmt::format("Couldn’t read the take: {}", TAKE_TOO_LONG));
    return decode_wav_samples(*wav);
  }
  return decode_mp3(bytes, max_frames);
}

std::vector<float> compute_wave(const DecodedAudio& audio) {
  std::vector<float> wave;
  const uint64_t n = audio.left.size();
  if (n == 0) return wave;
  wave.reserve(2 * WAVE_BUCKETS);
  for (uint64_t b = 0; b < WAVE_BUCKETS; ++b) {
    // Integer bounds make neighbouring buckets meet without gaps: of 1,000 frames, bucket 1 covers
    // frames 2 and 3. With fewer frames than buckets, the end is pushed to start + 1, so buckets
    // repeat a frame and the RMS never divides by zero.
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
  // The floor keeps silence from dividing 0 by 0, which the NaN rule below would turn into full
  // height.
  top = std::max(top, 0.000001f);
  for (float& v : wave) {
    // A peak of 0.5 with an RMS of 0.25 under a top of 0.5 becomes 1.0 and 0.5. A NaN sample
    // reaches its bucket's RMS, and an infinite peak divided by itself is NaN too; both end as 1.
    float q = v / top;
    v = std::isnan(q) ? 1.0f : std::min(q, 1.0f);
  }
  return wave;
}

}  // namespace quenlo
