#include "framework/state_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quenlo::fw {
namespace {

constexpr char kMagic[4] = {'L', 'Q', 'S', 'T'};

bool write_all(vst3::IBStream& stream, const char* data, size_t size) {
  while (size > 0) {
    auto chunk = static_cast<vst3::int32>(std::min<size_t>(size, 1u << 20));
    vst3::int32 written = 0;
    // A count beyond the chunk is the host's error; trusting it would walk past the document.
    if (stream.write(const_cast<char*>(data), chunk, &written) != vst3::kResultOk || written <= 0 ||
        written > chunk)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads exactly size bytes, accepting short reads; false at the end of the stream.
bool read_exact(vst3::IBStream& stream, char* data, size_t size) {
  while (size > 0) {
    auto chunk = static_cast<vst3::int32>(std::min<size_t>(size, 1u << 20));
    vst3::int32 got = 0;
    // A count beyond the chunk is the host's error; trusting it would write past the buffer.
    if (stream.read(data, chunk, &got) != vst3::kResultOk || got <= 0 || got > chunk) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool write_state_bytes(vst3::IBStream& stream, std::string_view document) {
  if (document.size() > kMaxStateBytes) return false;
  std::array<char, 8> header{};
  std::memcpy(header.data(), kMagic, 4);
  auto n = static_cast<uint32_t>(document.size());
  for (int i = 0; i < 4; ++i)
    header[4 + static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return write_all(stream, header.data(), header.size()) &&
         write_all(stream, document.data(), document.size());
}

std::optional<std::string> read_state_bytes(vst3::IBStream& stream) {
  std::array<char, 8> header{};
  if (!read_exact(stream, header.data(), header.size())) return std::nullopt;
  if (std::memcmp(header.data(), kMagic, 4) != 0) return std::nullopt;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<uint32_t>(static_cast<uint8_t>(header[4 + static_cast<size_t>(i)])) << (8 * i);
  if (n > kMaxStateBytes) return std::nullopt;
  // Grown as bytes arrive, so a damaged length never sizes a large allocation by itself.
  std::string document;
  while (document.size() < n) {
    size_t want = std::min<size_t>(n - document.size(), 64 * 1024);
    size_t at = document.size();
    document.resize(at + want);
    if (!read_exact(stream, document.data() + at, want)) return std::nullopt;
  }
  return document;
}

}  // namespace quenlo::fw
