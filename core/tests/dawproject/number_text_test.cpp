/*
 * Pins down the text that shortest_decimal gives: the fewest digits that read back as the same
 * value, never with an exponent, and 0 for infinity and NaN, which have no decimal form.
 */
#include "dawproject/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace quenlo {
namespace {

TEST(ShortestDecimal, DoublesReadBackWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {120.0, "120"},
      {92.5, "92.5"},
      {0.0, "0"},
      {-1.0, "-1"},
      {0.0003, "0.0003"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {2.823541666666667, "2.823541666666667"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_decimal(c.value), c.text) << c.text;
}

// The argument's type decides the digits, so widening a float before the call changes the text.
// Code that holds a float has to pass it on as one.
TEST(ShortestDecimal, FloatsUseTheirOwnWidth) {
  EXPECT_EQ(shortest_decimal(0.1f), "0.1");
  EXPECT_EQ(shortest_decimal(1.99f), "1.99");
  EXPECT_EQ(shortest_decimal(0.0003f), "0.0003");
  EXPECT_EQ(shortest_decimal(static_cast<float>(0.501187)), "0.501187");
  // The double nearest the float 0.1 needs many more digits.
  EXPECT_EQ(shortest_decimal(static_cast<double>(0.1f)), "0.10000000149011612");
}

}  // namespace
}  // namespace quenlo
