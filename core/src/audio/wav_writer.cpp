/*
 * Builds the bytes that go in front of a WAV file's samples and stores the samples themselves.
 * is_extensible picks the header form for both wav_header and wav_header_size, so the two agree on
 * the length. Samples go through a caller's pointer, and each store function returns where the
 * next one belongs.
 */
#include "audio/wav_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quenlo {
namespace {

void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}
void put_id(Bytes& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

bool is_extensible(const WavSpec& spec) {
  return spec.channels > 2 || spec.bits_per_sample > 16;
}

}  // namespace

size_t wav_header_size(const WavSpec& spec) {
  return is_extensible(spec) ? 68 : 44;
}

std::expected<Bytes, std::string> wav_header(const WavSpec& spec, uint64_t data_bytes) {
  uint16_t bits = spec.bits_per_sample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::unexpected(fmt::format("WAV files of {} bits per sample can't be written.", bits));
  size_t header = wav_header_size(spec);
  // The RIFF size field leaves out the first 8 bytes of the file, so a 44-byte header leaves room
  // for 4,294,967,259 data bytes.
  if (data_bytes > 0xFFFFFFFFu - (header - 8))
    return std::unexpected(std::string("The take is too long for a WAV file."));
  uint32_t block_align = static_cast<uint32_t>(spec.channels) * (bits / 8u);
  Bytes out;
  out.reserve(header);
  put_id(out, "RIFF");
  put32(out, static_cast<uint32_t>(header - 8 + data_bytes));
  put_id(out, "WAVE");
  put_id(out, "fmt ");
  bool ext = is_extensible(spec);
  put32(out, ext ? 40 : 16);
  put16(out, ext ? 0xFFFEu : 1u);
  put16(out, spec.channels);
  put32(out, spec.sample_rate);
  put32(out, spec.sample_rate * block_align);
  put16(out, block_align);
  put16(out, bits);
  if (ext) {
    // Bytes of extension that follow: 2 for the valid bits, 4 for the mask, 16 for the GUID.
    put16(out, 22);
    put16(out, bits);  // valid bits: the whole container
    // One mask bit per channel, so 6 channels give 63; past 18 channels the mask stays at 18 bits.
    unsigned mask_bits = std::min<unsigned>(spec.channels, 18);
    put32(out, (1u << mask_bits) - 1u);
    put16(out, spec.format == SampleFormat::Float ? 3u : 1u);
    out.insert(out.end(), WAV_GUID_TAIL.begin(), WAV_GUID_TAIL.end());
  }
  put_id(out, "data");
  put32(out, static_cast<uint32_t>(data_bytes));
  return out;
}

// p needs room for bits / 8 bytes. The value isn't clamped, its higher bytes are just dropped: -2
// at 24 bits becomes FE FF FF.
uint8_t* store_int_sample(uint8_t* p, int32_t value, uint16_t bits) {
  if (bits == 8) {
    *p = static_cast<uint8_t>(value + 128);
    return p + 1;
  }
  auto u = static_cast<uint32_t>(value);
  for (uint16_t shift = 0; shift < bits; shift = static_cast<uint16_t>(shift + 8))
    *p++ = static_cast<uint8_t>(u >> shift);
  return p;
}

uint8_t* store_float_sample(uint8_t* p, float value) {
  uint32_t u;
  std::memcpy(&u, &value, sizeof u);
  return store_int_sample(p, static_cast<int32_t>(u), 32);
}

}  // namespace quenlo
