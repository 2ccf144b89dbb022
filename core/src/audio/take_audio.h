#pragma once
// Take audio as the service delivers it (WAV or MP3) turned into two float channels, and the
// waveform the editor draws from it.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "audio/bytes.h"
#include "audio/take_files.h"
#include "audio/wav_reader.h"

namespace quenlo {

struct DecodedAudio {
  std::vector<float> left;   // one value per frame, full scale +-1
  std::vector<float> right;  // same length as left; equal to it for one channel
  uint32_t sample_rate = 0;
};

inline constexpr size_t WAVE_BUCKETS = 480;

// The longest take decoded: the frames of the largest take file as 16-bit stereo. An MP3 of a
// few megabytes can hold hours, which would otherwise take all memory once decoded.
inline constexpr size_t MAX_DECODED_FRAMES = MAX_TAKE_BYTES / 4;
// The reason given for a longer take, after "Couldn’t read the take: ".
inline constexpr const char* TAKE_TOO_LONG = "it is too long.";

// Decodes a WAV (by its "RIFF" start) or else MP3 data. Errors are sentences for the user:
// "Couldn’t read the take: {}" or "The take has no audio.". No log line. Audio of more than
// max_frames frames is refused with TAKE_TOO_LONG as the reason.
std::expected<DecodedAudio, std::string> decode_take_audio(ByteView bytes,
                                                           size_t max_frames = MAX_DECODED_FRAMES);

// The samples of a parsed WAV as two float channels: integers divided by 2^(bits - 1), floats as
// they are, samples cut off as 0.0, channels past the second dropped.
DecodedAudio decode_wav_samples(const WavData& wav);

// 480 (peak, RMS) pairs of the mid signal in time order, normalised to the loudest peak; every
// value in 0..1. Empty when the audio has no frames.
std::vector<float> compute_wave(const DecodedAudio& audio);

// The MP3 half of decode_take_audio, with the same error texts.
std::expected<DecodedAudio, std::string> decode_mp3(ByteView bytes, size_t max_frames);

}  // namespace quenlo
