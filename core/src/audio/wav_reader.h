#pragma once
// Our WAV reader: RIFF/WAVE with PCM, IEEE float or WAVE_FORMAT_EXTENSIBLE "fmt " chunks.
// Integer samples of 8, 16, 24 or 32 bits (8-bit samples are unsigned and centred here);
// float samples of 32 bits only.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "audio/bytes.h"

namespace quenlo {

enum class SampleFormat { Int, Float };

struct WavSpec {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;  // the width each sample takes in the data chunk
  SampleFormat format = SampleFormat::Int;
};

// The sub-format GUID of an extensible header after its first two bytes (the format code:
// 1 for PCM, 3 for IEEE float).
inline constexpr std::array<uint8_t, 14> WAV_GUID_TAIL = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

inline constexpr uint32_t MIN_SAMPLE_RATE = 1'000;
inline constexpr uint32_t MAX_SAMPLE_RATE = 768'000;

// A parsed file: its format and the part of the data chunk that is really present.
struct WavData {
  WavSpec spec;
  ByteView data;            // the data chunk's bytes present in the file
  size_t sample_count = 0;  // interleaved samples; a partial last sample counts and reads as 0
};

// Parses the header and finds the data chunk. The error text is a lower-case phrase that
// callers put into their own sentence. A data chunk that claims more bytes than the file
// holds is read as far as the file goes, so no header value sizes memory by itself.
std::expected<WavData, std::string> read_wav(ByteView bytes);

// Sample i as a signed integer (8-bit samples shifted to -128..127); 0 when it is cut off.
int32_t wav_int_sample(const WavData& wav, size_t i);
// Sample i of a float file; 0.0 when it is cut off.
float wav_float_sample(const WavData& wav, size_t i);

}  // namespace quenlo
