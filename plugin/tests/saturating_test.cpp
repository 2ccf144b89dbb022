/*
 * Compares the fast double-to-integer rounding and flooring with the standard library's, first on
 * chosen edge values, then on many random ones from a fixed seed. The reference rounds in double
 * and leaves the conversion to trunc_to_i64, since a plain cast of NaN or an out-of-range value is
 * undefined.
 */
#include "lib/saturating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace quenlo {
namespace {

// What the conversions promise, spelled out with the library's own rounding.
int64_t round_reference(double x) {
  return trunc_to_i64(std::round(x));
}
int64_t floor_reference(double x) {
  return trunc_to_i64(std::floor(x));
}

TEST(Saturating, RoundAndFloorAgreeWithTheLibraryOnEdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Ties round away from zero, so 2.5 gives 3 and -2.5 gives -3. Adding 0.5 to 0.49999999999999994
  // yields 1.0 in double, so rounding by add-and-floor would give 1 instead of 0.
  // 9223372036854775807.0 is stored as 2^63, one past the largest int64_t.
  const std::vector<double> cases = {0.0,
                                     -0.0,
                                     0.5,
                                     -0.5,
                                     1.5,
                                     -1.5,
                                     2.5,
                                     -2.5,
                                     0.49999999999999994,
                                     -0.49999999999999994,
                                     1e-300,
                                     -1e-300,
                                     4503599627370495.5,  // 2^52 - 0.5
                                     -4503599627370495.5,
                                     9007199254740993.0,  // beyond 2^53: already whole
                                     4611686018427387904.0,
                                     -4611686018427387904.0,
                                     9223372036854775807.0,
                                     -9223372036854775808.0,
                                     1e300,
                                     -1e300,
                                     inf,
                                     -inf,
                                     std::nan("")};
  for (double x : cases) {
    EXPECT_EQ(round_to_i64(x), round_reference(x)) << x;
    EXPECT_EQ(floor_to_i64(x), floor_reference(x)) << x;
  }
}

TEST(Saturating, RoundAndFloorAgreeWithTheLibraryOnManyValues) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> frames(-1e7, 1e7);
  std::uniform_int_distribution<int64_t> halves(-2'000'000, 2'000'000);
  for (int i = 0; i < 200'000; ++i) {
    // Random doubles hardly ever land on a tie, so odd turns draw multiples of 0.5, about half of
    // them exact ties.
    const double x = i % 2 == 0 ? frames(gen) : static_cast<double>(halves(gen)) * 0.5;
    ASSERT_EQ(round_to_i64(x), round_reference(x)) << x;
    ASSERT_EQ(floor_to_i64(x), floor_reference(x)) << x;
  }
}

}  // namespace
}  // namespace quenlo
