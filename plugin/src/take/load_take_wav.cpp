#include "take/load_take_wav.h"

#include <fmt/format.h>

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

}  // namespace

std::expected<TakeSamples, std::string> take_at_host_rate(DecodedAudio audio, double host_rate) {
  if (!rate_in_range(static_cast<double>(audio.sample_rate)))
    return std::unexpected(cannot_open(fmt::format(
        "its sample rate of {} Hz is outside 1,000 to 768,000 Hz.", audio.sample_rate)));
  if (!rate_in_range(host_rate))
    return std::unexpected(cannot_open(
        fmt::format("the host's sample rate of {} Hz is outside 1,000 to 768,000 Hz.", host_rate)));
  TakeSamples samples{std::move(audio.left), std::move(audio.right)};
  return resample_take(std::move(samples), static_cast<double>(audio.sample_rate), host_rate);
}

std::expected<TakeSamples, std::string> load_take_wav(const std::filesystem::path& path,
                                                      double host_rate) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(cannot_open(bytes.error()));
  auto wav = read_wav(*bytes);
  if (!wav) return std::unexpected(cannot_open(wav.error()));
  return take_at_host_rate(decode_wav_samples(*wav), host_rate);
}

}  // namespace quenlo
