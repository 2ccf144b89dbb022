#pragma once
// Reading a take's WAV file for playback, and bringing decoded audio to the host's rate.
#include <expected>
#include <filesystem>
#include <string>

#include "audio/take_audio.h"
#include "take/resample_take.h"

namespace quenlo {

// The file's first two channels (a mono file twice) at the host rate, or "Couldn't open the
// take: {}" with the reader's text.
std::expected<TakeSamples, std::string> load_take_wav(const std::filesystem::path& path,
                                                      double host_rate);

// Decoded audio resampled to the host rate. Either rate outside 1,000 to 768,000 Hz is refused
// with "Couldn't open the take: {}", so no rate can size a runaway buffer.
std::expected<TakeSamples, std::string> take_at_host_rate(DecodedAudio audio, double host_rate);

}  // namespace quenlo
