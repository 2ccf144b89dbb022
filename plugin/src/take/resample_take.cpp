#include "take/resample_take.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lib/saturating.h"

namespace quenlo {
namespace {

// The four neighbours of frame i, clamped to the take; past a channel's own end, 0.
struct Taps {
  size_t idx[4];
};

Taps taps_around(int64_t i, size_t n) {
  Taps taps{};
  const auto last = static_cast<int64_t>(n - 1);
  for (int64_t k = 0; k < 4; ++k) {
    int64_t at = std::clamp(saturating_add(i, k - 1), int64_t{0}, last);
    taps.idx[k] = static_cast<size_t>(at);
  }
  return taps;
}

float sample_or_zero(const std::vector<float>& x, size_t i) {
  return i < x.size() ? x[i] : 0.0f;
}

float hermite(const std::vector<float>& x, const Taps& taps, float t) {
  const float y0 = sample_or_zero(x, taps.idx[0]);
  const float y1 = sample_or_zero(x, taps.idx[1]);
  const float y2 = sample_or_zero(x, taps.idx[2]);
  const float y3 = sample_or_zero(x, taps.idx[3]);
  const float a = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
  const float b = 2.0f * y2 - 2.5f * y1 + y0 - 0.5f * y3;
  const float c = 0.5f * (y2 - y0);
  return y1 + ((a * t + b) * t + c) * t;
}

}  // namespace

TakeSamples resample_take(TakeSamples in, double source_rate, double host_rate) {
  const double ratio = source_rate / std::max(host_rate, 1.0);
  const size_t n = in.left.size();
  if (std::fabs(ratio - 1.0) < 1e-9 || n == 0) return in;

  const uint64_t m = round_to_u64(static_cast<double>(n) / ratio);
  TakeSamples out;
  out.left.resize(m);
  out.right.resize(m);
  for (uint64_t k = 0; k < m; ++k) {
    const double pos = static_cast<double>(k) * ratio;
    const int64_t i = floor_to_i64(pos);
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    const Taps taps = taps_around(i, n);
    out.left[k] = hermite(in.left, taps, t);
    out.right[k] = hermite(in.right, taps, t);
  }
  return out;
}

}  // namespace quenlo
