/*
 * Turns the bytes of a WAV file into a WavData and reads single samples back out of it. read_wav
 * walks the RIFF chunks in file order, hands the format chunk to parse_format and ends at the
 * first data chunk, which it can only measure with a format already in hand. Errors travel up as
 * phrases in std::expected. The two sample functions work later on that result and check each
 * index against the bytes present.
 */
#include "audio/wav_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace quenlo {
namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
bool has_id(const uint8_t* p, const char* id) {
  return std::memcmp(p, id, 4) == 0;
}

// Needs at least 16 bytes, which parse_format checks before it calls. An extensible chunk keeps
// its code in the first two bytes of the GUID at offset 24, so 01 00 followed by the known tail
// gives 1.
std::expected<uint16_t, std::string> format_code(ByteView chunk) {
  uint16_t tag = le16(chunk.data());
  if (tag != FORMAT_EXTENSIBLE) return tag;
  if (chunk.size() < 40)
    return std::unexpected(std::string("its extensible format chunk is cut short."));
  const uint8_t* guid = chunk.data() + 24;
  // Only the low byte carries the code, so codes above 255 are refused here along with foreign
  // GUIDs.
  if (guid[1] != 0 || !std::equal(WAV_GUID_TAIL.begin(), WAV_GUID_TAIL.end(), guid + 2))
    return std::unexpected(std::string("its sample format isn't PCM or floating point."));
  return static_cast<uint16_t>(guid[0]);
}

std::expected<WavSpec, std::string> parse_format(ByteView chunk) {
  if (chunk.size() < 16) return std::unexpected(std::string("its format chunk is cut short."));
  auto code = format_code(chunk);
  if (!code) return std::unexpected(code.error());
  WavSpec spec;
  spec.channels = le16(chunk.data() + 2);
  spec.sample_rate = le32(chunk.data() + 4);
  // Offsets 8 to 13, the byte rate and block align, are skipped: sizes are worked out from the
  // sample width instead.
  spec.bits_per_sample = le16(chunk.data() + 14);
  if (*code == FORMAT_PCM) {
    spec.format = SampleFormat::Int;
  } else if (*code == FORMAT_FLOAT) {
    spec.format = SampleFormat::Float;
  } else {
    return std::unexpected(fmt::format("its sample format {:#06x} isn't supported.", *code));
  }
  if (spec.channels == 0) return std::unexpected(std::string("it has no channels."));
  if (spec.sample_rate < MIN_SAMPLE_RATE || spec.sample_rate > MAX_SAMPLE_RATE)
    return std::unexpected(
        fmt::format("its sample rate of {} Hz is outside 1,000 to 768,000 Hz.", spec.sample_rate));
  uint16_t bits = spec.bits_per_sample;
  // Runs before the general width check, so 16-bit float is refused although 16-bit integers pass.
  if (spec.format == SampleFormat::Float && bits != 32)
    return std::unexpected(
        fmt::format("floating-point samples of {} bits aren't supported.", bits));
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::unexpected(fmt::format("samples of {} bits aren't supported.", bits));
  return spec;
}

}  // namespace

std::expected<WavData, std::string> read_wav(ByteView bytes) {
  if (bytes.size() < 12 || !has_id(bytes.data(), "RIFF") || !has_id(bytes.data() + 8, "WAVE"))
    return std::unexpected(std::string("it isn't a RIFF WAVE file."));
  std::optional<WavSpec> spec;
  size_t pos = 12;
  // pos never passes the end, or this unsigned subtraction would wrap. Fewer than 8 bytes can't
  // hold a chunk's id and size.
  while (bytes.size() - pos >= 8) {
    const uint8_t* head = bytes.data() + pos;
    uint64_t size = le32(head + 4);
    pos += 8;
    size_t present = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - pos));
    ByteView body = bytes.subspan(pos, present);
    if (has_id(head, "data")) {
      if (!spec)
        return std::unexpected(std::string("its audio data comes before its format chunk."));
      size_t width = spec->bits_per_sample / 8u;
      size_t declared = static_cast<size_t>(size) / width;
      // Rounds up so that a cut-off last sample still counts. With 24-bit samples, 300 bytes
      // declared and 100 present, declared is 100 and readable 34, so sample 33 counts and reads
      // as 0.
      size_t readable = (present + width - 1) / width;
      return WavData{*spec, body, std::min(declared, readable)};
    }
    if (has_id(head, "fmt ")) {
      auto parsed = parse_format(body);
      if (!parsed) return std::unexpected(parsed.error());
      spec = *parsed;
    }
    // Chunks of odd size are followed by one pad byte.
    uint64_t next = pos + size + (size & 1u);
    // next is 64 bits wide, so a size near 4 GiB can't wrap round and send the walk backwards.
    if (next > bytes.size()) break;
    pos = static_cast<size_t>(next);
  }
  if (!spec) return std::unexpected(std::string("it has no format chunk."));
  return std::unexpected(std::string("it has no audio data chunk."));
}

int32_t wav_int_sample(const WavData& wav, size_t i) {
  size_t width = wav.spec.bits_per_sample / 8u;
  size_t at = i * width;
  if (at + width > wav.data.size()) return 0;
  const uint8_t* p = wav.data.data() + at;
  switch (width) {
    case 1:
      return static_cast<int32_t>(p[0]) - 128;
    case 2:
      return static_cast<int16_t>(le16(p));
    case 3: {
      uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16);
      // FF FF FF becomes FFFFFF00, which is -256, and the arithmetic shift back gives -1.
      return static_cast<int32_t>(u << 8) >> 8;  // sign-extend the 24-bit value
    }
    default:
      return static_cast<int32_t>(le32(p));
  }
}

float wav_float_sample(const WavData& wav, size_t i) {
  size_t at = i * 4;
  if (at + 4 > wav.data.size()) return 0.0f;
  uint32_t u = le32(wav.data.data() + at);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

}  // namespace quenlo
