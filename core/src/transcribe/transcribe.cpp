#include "transcribe/transcribe.h"

#include <cmath>

namespace quenlo {
namespace {

// Shorter signals hold too few frames for either mode.
constexpr size_t MIN_SAMPLES = 1472;

// Samples of the 16 kHz signal; 0 when the audio has no usable rate or no frames.
size_t samples_at_16k(const DecodedAudio& audio) {
  double r = static_cast<double>(audio.sample_rate) / TRANSCRIBE_RATE;
  if (!(r > 0.0) || audio.left.empty()) return 0;
  return static_cast<size_t>(std::floor(static_cast<double>(audio.left.size()) / r));
}

}  // namespace

std::vector<float> mono_at_16k(const DecodedAudio& audio) {
  size_t n = audio.left.size();
  std::vector<float> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = (audio.left[i] + audio.right[i]) * 0.5f;
  double r = static_cast<double>(audio.sample_rate) / TRANSCRIBE_RATE;
  size_t out_count = samples_at_16k(audio);
  if (out_count == 0) return {};
  std::vector<float> y(out_count);
  for (size_t i = 0; i < out_count; ++i) {
    size_t a = std::min(static_cast<size_t>(std::floor(static_cast<double>(i) * r)), n - 1);
    size_t b = std::min(static_cast<size_t>(std::floor(static_cast<double>(i + 1) * r)), n);
    b = std::max(b, a + 1);
    float sum = 0.0f;
    for (size_t k = a; k < b; ++k) sum += m[k];
    y[i] = sum / static_cast<float>(b - a);
  }
  return y;
}

std::expected<std::vector<DawNote>, std::string> transcribe_take(ByteView audio, bool drums,
                                                                 double tempo_bpm) {
  auto decoded = decode_take_audio(audio);
  if (!decoded) return std::unexpected(decoded.error());
  // A long take at a low rate grows up to 16 times on its way to 16 kHz.
  if (samples_at_16k(*decoded) > MAX_DECODED_FRAMES)
    return std::unexpected(std::string(TAKE_TOO_LONG_FOR_NOTES));
  std::vector<float> y = mono_at_16k(*decoded);
  *decoded = DecodedAudio{};  // the 16 kHz copy is all that is needed from here on
  if (y.size() < MIN_SAMPLES) return std::vector<DawNote>{};
  double bpm = tempo_bpm >= 1.0 ? tempo_bpm : 1.0;  // a NaN tempo counts as 1 BPM too
  return drums ? drum_hits(y, bpm) : pitched_notes(y, bpm);
}

}  // namespace quenlo
