#include "audio/wav_writer.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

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
void put_id(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

bool is_extensible(const WavSpec& spec) { return spec.channels > 2 || spec.bits_per_sample > 16; }

}  // namespace

size_t wav_header_size(const WavSpec& spec) { return is_extensible(spec) ? 68 : 44; }

std::expected<Bytes, std::string> wav_header(const WavSpec& spec, uint64_t data_bytes) {
  uint16_t bits = spec.bits_per_sample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::unexpected(fmt::format("WAV files of {} bits per sample can't be written.", bits));
  size_t header = wav_header_size(spec);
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
    put16(out, 22);
    put16(out, bits);  // valid bits: the whole container
    unsigned mask_bits = std::min<unsigned>(spec.channels, 18);
    put32(out, (1u << mask_bits) - 1u);
    put16(out, spec.format == SampleFormat::Float ? 3u : 1u);
    out.insert(out.end(), WAV_GUID_TAIL.begin(), WAV_GUID_TAIL.end());
  }
  put_id(out, "data");
  put32(out, static_cast<uint32_t>(data_bytes));
  return out;
}

void put_int_sample(Bytes& out, int32_t value, uint16_t bits) {
  uint32_t u = static_cast<uint32_t>(value);
  switch (bits) {
    case 8: out.push_back(static_cast<uint8_t>(value + 128)); break;
    case 16: put16(out, u & 0xFFFFu); break;
    case 24:
      put16(out, u & 0xFFFFu);
      out.push_back(static_cast<uint8_t>(u >> 16));
      break;
    default: put32(out, u); break;
  }
}

void put_float_sample(Bytes& out, float value) {
  uint32_t u;
  std::memcpy(&u, &value, sizeof u);
  put32(out, u);
}

}  // namespace quenlo
