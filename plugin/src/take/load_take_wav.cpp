#include "take/load_take_wav.h"

#include <fmt/format.h>

#include <cmath>

#include "audio/take_files.h"
#include "audio/wav_reader.h"

namespace quenlo {
namespace {

std::string cannot_open(const std::string& why) {
  return fmt::format("Couldn't open the take: {}", why);
}

bool rate_in_range(double rate) {
  return rate >= static_cast<double>(MIN_SAMPLE_RATE) &&
         rate <= static_cast<double>(MAX_SAMPLE_RATE);
}

// Both rates in the safe range, and the take no longer than a channel may hold before and after
// the change of rate (a long take at a low rate multiplies when brought to the host's).
std::expected<void, std::string> check_take_fits(uint64_t frames, uint32_t source_rate,
                                                 double host_rate) {
  if (!rate_in_range(static_cast<double>(source_rate)))
    return std::unexpected(cannot_open(
        fmt::format("its sample rate of {} Hz is outside 1,000 to 768,000 Hz.", source_rate)));
  if (!rate_in_range(host_rate))
    return std::unexpected(cannot_open(
        fmt::format("the host's sample rate of {} Hz is outside 1,000 to 768,000 Hz.", host_rate)));
  const double at_host_rate =
      std::round(static_cast<double>(frames) * host_rate / static_cast<double>(source_rate));
  if (static_cast<double>(frames) > static_cast<double>(MAX_CHANNEL_TAKE_FRAMES) ||
      at_host_rate > static_cast<double>(MAX_CHANNEL_TAKE_FRAMES))
    return std::unexpected(cannot_open("it is too long to play in the channel."));
  return {};
}

// Samples that are no number, or so far over full scale that no audio holds them, play as
// silence: through the resampler and the mix they would put NaN or infinity into the host's
// channel, where it spreads to everything after the plug-in.
void silence_non_audio(std::vector<float>& samples) {
  for (float& v : samples)
    if (!(std::fabs(v) <= MAX_TAKE_SAMPLE)) v = 0.0f;
}

}  // namespace

std::expected<TakeSamples, std::string> take_at_host_rate(DecodedAudio audio, double host_rate) {
  if (auto fits = check_take_fits(audio.left.size(), audio.sample_rate, host_rate); !fits)
    return std::unexpected(std::move(fits.error()));
  silence_non_audio(audio.left);
  silence_non_audio(audio.right);
  TakeSamples samples{std::move(audio.left), std::move(audio.right)};
  return resample_take(std::move(samples), static_cast<double>(audio.sample_rate), host_rate);
}

std::expected<TakeSamples, std::string> load_take_wav(const std::filesystem::path& path,
                                                      double host_rate) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(cannot_open(bytes.error()));
  auto wav = read_wav(*bytes);
  if (!wav) return std::unexpected(cannot_open(wav.error()));
  // Checked from the header, before the samples are decoded into memory.
  const uint64_t frames = wav->spec.channels > 0 ? wav->sample_count / wav->spec.channels : 0;
  if (auto fits = check_take_fits(frames, wav->spec.sample_rate, host_rate); !fits)
    return std::unexpected(std::move(fits.error()));
  return take_at_host_rate(decode_wav_samples(*wav), host_rate);
}

}  // namespace quenlo
