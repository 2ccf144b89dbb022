/*
 * Rewrites a WAV at a gain given in decibels, and compares the peak levels of two takes. The gain
 * and the input are checked first, and the result is a producer that does the scaling only when it
 * is run, sending the header and then the samples to a sink. The in-memory variant runs that same
 * producer into one buffer, so both give identical bytes.
 */
#include "audio/take_gain.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/take_audio.h"
#include "audio/wav_reader.h"
#include "audio/wav_writer.h"

namespace quenlo {
namespace {

// The limits of one integer width, worked out once per file.
struct IntRange {
  float lo;
  float hi;  // 2^31 for 32 bits, since 2^31 - 1 is no float: the integer step saturates
  int64_t min;
  int64_t max;

  explicit IntRange(uint16_t bits)
      : lo(-std::ldexp(1.0f, bits - 1)),
        hi(std::ldexp(1.0f, bits - 1) - 1.0f),
        min(-(int64_t{1} << (bits - 1))),
        max((int64_t{1} << (bits - 1)) - 1) {}

  int32_t convert(float v) const {
    // Clamping before the cast keeps huge and infinite values within what an integer can hold. NaN
    // passes through the clamp, so it has to be caught before the cast as well.
    float r = std::clamp(std::round(v), lo, hi);
    if (std::isnan(r)) return 0;
    // Matters at 32 bits, where the float limit 2^31 is one too many and is brought down to
    // 2147483647.
    return static_cast<int32_t>(std::clamp(static_cast<int64_t>(r), min, max));
  }
};

constexpr size_t SINK_PIECE_BYTES = 64 * 1024;

// The header is made (and its failure reported) at once; the samples follow piece by piece.
std::expected<ByteProducer, std::string> scaled_writer(const WavData& wav, float factor) {
  const WavSpec& spec = wav.spec;
  size_t count = wav.sample_count / spec.channels * spec.channels;  // whole frames only
  size_t width = spec.bits_per_sample / 8u;
  auto header = wav_header(spec, static_cast<uint64_t>(count) * width);
  if (!header) return std::unexpected(header.error());
  // Everything that changes during a run is local to it, so the producer can be run again from the
  // start.
  return [wav, factor, count, width, header = std::move(*header)](const ByteSink& sink) {
    if (auto ok = sink(header); !ok) return ok;
    const uint16_t bits = wav.spec.bits_per_sample;
    // Rounded down to whole samples: at 24 bits, 21,845 samples or 65,535 bytes. A piece may end
    // in the middle of a frame.
    const size_t per_piece = SINK_PIECE_BYTES / width;
    Bytes piece(std::min(count, per_piece) * width);
    IntRange range(bits);
    for (size_t first = 0; first < count; first += per_piece) {
      size_t n = std::min(per_piece, count - first);
      uint8_t* p = piece.data();
      if (wav.spec.format == SampleFormat::Float) {
        for (size_t i = first; i < first + n; ++i)
          p = store_float_sample(p, wav_float_sample(wav, i) * factor);
      } else {
        for (size_t i = first; i < first + n; ++i) {
          // At 6 dB the factor is about 1.995, so a 16-bit sample of 1000 becomes 1995, while
          // 20000 would become about 39905 and is held at 32767.
          float scaled = static_cast<float>(wav_int_sample(wav, i)) * factor;
          p = store_int_sample(p, range.convert(scaled), bits);
        }
      }
      if (auto ok = sink(ByteView(piece.data(), n * width)); !ok) return ok;
    }
    return std::expected<void, std::string>();
  };
}

float peak_of(const DecodedAudio& audio) {
  float peak = 0.0f;
  for (const auto* channel : {&audio.left, &audio.right})
    for (float s : *channel) peak = std::max(peak, std::fabs(s));  // NaN never wins
  return peak;
}

}  // namespace

int32_t int_sample_from_float(float v, uint16_t bits) {
  return IntRange(bits).convert(v);
}

float gain_factor(float gain_db) {
  return std::pow(10.0f, gain_db / 20.0f);
}

std::expected<ByteProducer, std::string> wav_gain_writer(ByteView bytes, float gain_db) {
  // Has to come first: a NaN fails the small-gain comparison below and would go on to become the
  // factor.
  if (!std::isfinite(gain_db))
    return std::unexpected(std::string("The volume isn’t a number of decibels."));
  auto wav = read_wav(bytes);
  if (std::fabs(gain_db) < MIN_GAIN_CHANGE_DB) {
    if (!wav) return [bytes](const ByteSink& sink) { return sink(bytes); };
    return scaled_writer(*wav, 1.0f);
  }
  if (!wav) return std::unexpected(fmt::format("Couldn’t read the take: {}", wav.error()));
  return scaled_writer(*wav, gain_factor(gain_db));
}

std::expected<Bytes, std::string> apply_wav_gain(ByteView bytes, float gain_db) {
  auto writer = wav_gain_writer(bytes, gain_db);
  if (!writer) return std::unexpected(writer.error());
  Bytes out;
  out.reserve(bytes.size() + 68);  // never more than the input and a full extensible header
  auto written = (*writer)([&](ByteView piece) {
    out.insert(out.end(), piece.begin(), piece.end());
    return std::expected<void, std::string>();
  });
  if (!written) return std::unexpected(written.error());
  return out;
}

bool same_level(ByteView a, ByteView b) {
  auto da = decode_take_audio(a);
  auto db = decode_take_audio(b);
  if (!da || !db || da->left.size() != db->left.size()) return false;
  // The floor keeps silence out of the division and the logarithm; two silent takes give a ratio
  // of 1, so 0 dB. Peaks of 0.5 and 0.49 are about 0.18 dB apart and match, 0.5 and 0.48 about
  // 0.35 dB and do not.
  float pa = std::max(peak_of(*da), 1e-9f);
  float pb = std::max(peak_of(*db), 1e-9f);
  return std::fabs(20.0f * std::log10(pa / pb)) < 0.2f;
}

}  // namespace quenlo
