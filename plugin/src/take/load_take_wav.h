#pragma once
// Reading a take's WAV file for playback, and bringing decoded audio to the host's rate.
#include <expected>
#include <filesystem>
#include <string>

#include "audio/take_audio.h"
#include "audio/take_files.h"
#include "take/resample_take.h"

namespace quenlo {

// The longest take a channel holds, before or after the change to the host's rate: the longest
// decoded take.
inline constexpr uint64_t MAX_CHANNEL_TAKE_FRAMES = MAX_DECODED_FRAMES;
// The largest sample a channel plays (96 dB over full scale); a sample beyond it, or one that is
// not a finite number, becomes 0.0, so no interpolation or gain can overflow.
inline constexpr float MAX_TAKE_SAMPLE = 65536.0f;

// The file's first two channels (a mono file twice) at the host rate, or "Couldn't open the
// take: {}" with the reader's text.
std::expected<TakeSamples, std::string> load_take_wav(const std::filesystem::path& path,
                                                      double host_rate);

// Decoded audio resampled to the host rate. Either rate outside 1,000 to 768,000 Hz, or a take
// longer than MAX_CHANNEL_TAKE_FRAMES before or after resampling, is refused with "Couldn't open
// the take: {}", so no file can size a runaway buffer. Samples past MAX_TAKE_SAMPLE become 0.0.
std::expected<TakeSamples, std::string> take_at_host_rate(DecodedAudio audio, double host_rate);

}  // namespace quenlo
