#pragma once
// A take's volume lives in its WAV file: these rewrite a WAV at a gain and compare levels.
#include <cstdint>
#include <expected>
#include <string>

#include "audio/bytes.h"

namespace quenlo {

// Below this many dB (either way) the samples are written back unchanged.
inline constexpr float MIN_GAIN_CHANGE_DB = 0.05f;

// The factor 10^(dB/20), in single precision.
float gain_factor(float gain_db);

// A scaled integer sample as written: rounded half away from zero, clamped to the width
// (saturating at the top of the 32-bit range, which no float holds); NaN gives 0.
int32_t int_sample_from_float(float v, uint16_t bits);

// A new WAV with the gain applied: same channels, rate, width and sample format; integer
// samples rounded half away from zero and clamped, float samples scaled as they come. Under
// 0.05 dB bytes that are not a readable WAV come back unchanged. A gain that is not a finite
// number is refused.
std::expected<Bytes, std::string> apply_wav_gain(ByteView wav, float gain_db);

// The same file as a producer that hands it to a sink in pieces of at most 64 KiB, so a large
// take is never held twice in memory. The gain and the WAV are checked here, before anything is
// written; the producer reads `wav`, which must outlive it.
std::expected<ByteProducer, std::string> wav_gain_writer(ByteView wav, float gain_db);

// True when both decode, have as many frames, and their peaks differ by under 0.2 dB.
bool same_level(ByteView a, ByteView b);

}  // namespace quenlo
