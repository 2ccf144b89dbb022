#include "take/resample_take.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lib/saturating.h"

namespace quenlo {
namespace {

inline float hermite(float y0, float y1, float y2, float y3, float t) {
  const float a = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
  const float b = 2.0f * y2 - 2.5f * y1 + y0 - 0.5f * y3;
  const float c = 0.5f * (y2 - y0);
  return y1 + ((a * t + b) * t + c) * t;
}

// The four neighbours i - 1 .. i + 2 of a frame near an end: each index clamped to the take
// (n frames); past the channel's own end, 0.0.
float hermite_at_edge(const std::vector<float>& x, int64_t i, size_t n, float t) {
  const auto last = static_cast<int64_t>(n - 1);
  float y[4];
  for (int64_t k = 0; k < 4; ++k) {
    const auto at = static_cast<size_t>(std::clamp(saturating_add(i, k - 1), int64_t{0}, last));
    y[k] = at < x.size() ? x[at] : 0.0f;
  }
  return hermite(y[0], y[1], y[2], y[3], t);
}

// True when the lists stay as they are.
bool nothing_to_convert(const TakeSamples& in, double ratio) {
  return std::fabs(ratio - 1.0) < 1e-9 || in.left.empty();
}

double rate_ratio(double source_rate, double host_rate) {
  return source_rate / std::max(host_rate, 1.0);
}

}  // namespace

TakeSamples resample_take(TakeSamples in, double source_rate, double host_rate) {
  if (nothing_to_convert(in, rate_ratio(source_rate, host_rate))) return in;
  return resampled_take(in, source_rate, host_rate);
}

TakeSamples resampled_take(const TakeSamples& in, double source_rate, double host_rate) {
  const double ratio = rate_ratio(source_rate, host_rate);
  if (nothing_to_convert(in, ratio)) return in;
  const size_t n = in.left.size();
  const uint64_t m = round_to_u64(static_cast<double>(n) / ratio);
  TakeSamples out;
  out.left.resize(m);
  out.right.resize(m);
  // Frames whose four neighbours all lie inside both channels need no clamping.
  const auto inside = static_cast<int64_t>(std::min(n, in.right.size())) - 2;
  const float* left = in.left.data();
  const float* right = in.right.data();
  for (uint64_t k = 0; k < m; ++k) {
    const double pos = static_cast<double>(k) * ratio;
    const int64_t i = floor_to_i64(pos);
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    if (i >= 1 && i < inside) {
      const float* l = left + (i - 1);
      const float* r = right + (i - 1);
      out.left[k] = hermite(l[0], l[1], l[2], l[3], t);
      out.right[k] = hermite(r[0], r[1], r[2], r[3], t);
    } else {
      out.left[k] = hermite_at_edge(in.left, i, n, t);
      out.right[k] = hermite_at_edge(in.right, i, n, t);
    }
  }
  return out;
}

}  // namespace quenlo
