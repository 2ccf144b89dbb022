#pragma once
// Our WAV writer: the 44-byte header for at most 2 channels of at most 16 bits, else the
// 68-byte WAVE_FORMAT_EXTENSIBLE one.
#include <expected>
#include <string>

#include "audio/bytes.h"
#include "audio/wav_reader.h"

namespace quenlo {

// The header for data_bytes bytes of samples in the given format. Refuses widths other than
// 8, 16, 24 and 32 bits, and sizes a RIFF file cannot hold.
std::expected<Bytes, std::string> wav_header(const WavSpec& spec, uint64_t data_bytes);

// The header size wav_header writes for this format.
size_t wav_header_size(const WavSpec& spec);

// Appends one integer sample at the spec's width, little-endian (8-bit offset by 128).
void put_int_sample(Bytes& out, int32_t value, uint16_t bits);
void put_float_sample(Bytes& out, float value);

}  // namespace quenlo
