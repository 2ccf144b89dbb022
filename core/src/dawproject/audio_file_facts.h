#pragma once
// What the reader learns from an audio file on disk: whether an outside file named by the
// project may be used at all, and the format facts of a WAV file's header.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quenlo {

struct WavFacts {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  double seconds = 0.0;  // whole frames / sample rate
};

// True for a regular file whose extension names an audio format and whose first bytes are
// that kind of file (WAV, AIFF, MP3, FLAC, Ogg, MPEG-4 audio).
bool is_audio_file(const std::filesystem::path& path);

// The header facts of a WAV file; nothing when the file isn't one our WAV reader takes. Only the
// file's first megabyte is read; the frame count comes from the data chunk's declared size,
// limited to the bytes the file really has.
std::optional<WavFacts> read_wav_facts(const std::filesystem::path& path);

}  // namespace quenlo
