#pragma once
// Float-to-integer conversions that never overflow: out-of-range values stop at the type's
// limits and NaN gives 0. The playback and resampling arithmetic relies on these, so a wild
// tempo, position or rate can never produce undefined behaviour or a wrapped index.
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenlo {

// 2^63 and 2^64 as doubles: the first values that no longer fit.
inline constexpr double TWO_POW_63 = 9223372036854775808.0;
inline constexpr double TWO_POW_64 = 18446744073709551616.0;

// Towards zero into a signed 64-bit integer.
inline int64_t trunc_to_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= TWO_POW_63) return std::numeric_limits<int64_t>::max();
  if (x < -TWO_POW_63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// Towards zero into an unsigned 64-bit integer; negative values give 0.
inline uint64_t trunc_to_u64(double x) {
  if (std::isnan(x) || x <= 0.0) return 0;
  if (x >= TWO_POW_64) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

// Halves away from zero. Inside +-2^62 without a library call: the truncated value and the
// exact remainder decide it (x - i is exact there).
inline int64_t round_to_i64(double x) {
  constexpr double LIMIT = 4611686018427387904.0;  // 2^62
  if (!(x > -LIMIT && x < LIMIT)) return trunc_to_i64(std::round(x));
  const auto i = static_cast<int64_t>(x);
  const double rest = x - static_cast<double>(i);
  return rest >= 0.5 ? i + 1 : rest <= -0.5 ? i - 1 : i;
}
inline uint64_t round_to_u64(double x) {
  return trunc_to_u64(std::round(x));
}

// Towards minus infinity; inside +-2^62 without a library call.
inline int64_t floor_to_i64(double x) {
  constexpr double LIMIT = 4611686018427387904.0;  // 2^62
  if (!(x > -LIMIT && x < LIMIT)) return trunc_to_i64(std::floor(x));
  const auto i = static_cast<int64_t>(x);
  return static_cast<double>(i) > x ? i - 1 : i;
}

// a + b without wrapping.
inline int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace quenlo
