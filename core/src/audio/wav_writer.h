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

// Writes one integer sample at the given width, little-endian (8-bit offset by 128), and
// returns the position after it.
uint8_t* store_int_sample(uint8_t* p, int32_t value, uint16_t bits);
uint8_t* store_float_sample(uint8_t* p, float value);

}  // namespace quenlo
