#pragma once
// Helpers for the take-media tests: fresh temp folders, hand-built WAV files and running an
// independent reader.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/bytes.h"
#include "temp_dir.h"

namespace quenlo::testing {

using TempDir = quenlo::test::TempDir;

inline void put_le(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put_tag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A "fmt " chunk body: tag 1 (PCM), 3 (float) or 0xFFFE (extensible, with sub_format).
inline Bytes fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                      uint16_t sub_format = 1) {
  Bytes b;
  uint32_t block = channels * (bits / 8u);
  put_le(b, tag, 2);
  put_le(b, channels, 2);
  put_le(b, rate, 4);
  put_le(b, uint64_t{rate} * block, 4);
  put_le(b, block, 2);
  put_le(b, bits, 2);
  if (tag == 0xFFFE) {
    put_le(b, 22, 2);
    put_le(b, bits, 2);
    put_le(b, 0x3, 4);
    put_le(b, sub_format, 2);
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
  }
  return b;
}

struct Chunk {
  std::string id;
  Bytes body;
  uint64_t declared = ~uint64_t{0};  // the size written in the chunk header; default: real size
};

// "RIFF....WAVE" and the chunks in order, each padded to an even length.
inline Bytes riff(std::initializer_list<Chunk> chunks) {
  Bytes out;
  put_tag(out, "RIFF");
  put_le(out, 0, 4);
  put_tag(out, "WAVE");
  for (const Chunk& c : chunks) {
    put_tag(out, c.id.c_str());
    put_le(out, c.declared == ~uint64_t{0} ? c.body.size() : c.declared, 4);
    out.insert(out.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2 == 1 && c.declared == ~uint64_t{0}) out.push_back(0);
  }
  uint64_t riff_size = out.size() - 8;
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff_size >> (8 * i));
  return out;
}

// Samples of the given width, little-endian, as the data chunk holds them.
inline Bytes int_samples(std::initializer_list<int64_t> values, int bytes) {
  Bytes out;
  for (int64_t v : values) put_le(out, static_cast<uint64_t>(v), bytes);
  return out;
}

inline Bytes float_samples(const std::vector<float>& values) {
  Bytes out;
  for (float v : values) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_le(out, u, 4);
  }
  return out;
}

// A simple PCM or float WAV of interleaved samples.
inline Bytes pcm_wav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
  return riff({{"fmt ", fmt_body(1, channels, rate, bits)}, {"data", data}});
}
inline Bytes float_wav(uint16_t channels, uint32_t rate, const std::vector<float>& samples) {
  return riff({{"fmt ", fmt_body(3, channels, rate, 32)}, {"data", float_samples(samples)}});
}

// Standard output of a command run through the shell (test tooling only; fixed commands).
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace quenlo::testing
