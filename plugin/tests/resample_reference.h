#pragma once
// The resampler written the plain way: every tap clamped, one frame at a time. The tests hold
// the real one to its output bit for bit; the benchmark runs it as the floor.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "take/resample_take.h"

namespace quenlo::test {

inline TakeSamples resample_reference(const TakeSamples& in, double source_rate, double host_rate) {
  const double ratio = source_rate / std::max(host_rate, 1.0);
  const auto n = static_cast<int64_t>(in.left.size());
  const auto m = static_cast<size_t>(std::llround(static_cast<double>(n) / ratio));
  TakeSamples out{std::vector<float>(m), std::vector<float>(m)};
  for (size_t k = 0; k < m; ++k) {
    const double pos = static_cast<double>(k) * ratio;
    const auto i = static_cast<int64_t>(std::floor(pos));
    const auto t = static_cast<float>(pos - static_cast<double>(i));
    for (int ch = 0; ch < 2; ++ch) {
      const std::vector<float>& x = ch == 0 ? in.left : in.right;
      float y[4];
      for (int64_t j = 0; j < 4; ++j) {
        const auto at = static_cast<size_t>(std::clamp<int64_t>(i + j - 1, 0, n - 1));
        y[j] = at < x.size() ? x[at] : 0.0f;
      }
      const float a = 1.5f * (y[1] - y[2]) + 0.5f * (y[3] - y[0]);
      const float b = 2.0f * y[2] - 2.5f * y[1] + y[0] - 0.5f * y[3];
      const float c = 0.5f * (y[2] - y[0]);
      (ch == 0 ? out.left : out.right)[k] = y[1] + ((a * t + b) * t + c) * t;
    }
  }
  return out;
}

}  // namespace quenlo::test
