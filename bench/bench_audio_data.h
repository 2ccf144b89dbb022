#pragma once
// Take audio for the benchmarks, built in memory: a minute or more of a melody.
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/wav_reader.h"
#include "audio/wav_writer.h"

namespace quenlo::bench {

inline constexpr uint32_t RATE = 44100;
inline constexpr size_t MINUTE_FRAMES = 60 * RATE;

// A melody of sine tones a quarter second each, as a 16- or 24-bit stereo WAV of some minutes.
inline Bytes minute_wav(uint16_t bits = 16, size_t minutes = 1) {
  WavSpec spec{2, RATE, bits, SampleFormat::Int};
  const size_t width = bits / 8u, frames = minutes * MINUTE_FRAMES;
  Bytes out = wav_header(spec, frames * 2 * width).value();
  size_t at = out.size();
  out.resize(at + frames * 2 * width);
  uint8_t* p = out.data() + at;
  double full = std::ldexp(1.0, bits - 1) - 1;
  for (size_t i = 0; i < frames; ++i) {
    double hz = 220.0 * std::pow(2.0, static_cast<double>((i / (RATE / 4)) % 12) / 12.0);
    double v = 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / RATE);
    auto s = static_cast<int32_t>(std::lround(v * full));
    p = store_int_sample(store_int_sample(p, s, bits), s, bits);
  }
  return out;
}

}  // namespace quenlo::bench
