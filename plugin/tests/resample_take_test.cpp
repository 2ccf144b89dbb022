/*
 * Checks the take resampler in two ways: against values worked out by hand, and bit for bit
 * against the plain reference loop. The hand-made cases fix the output length, the cubic's values,
 * the edges and a short right channel. The random ones cover many rate pairs and both entry
 * points.
 */
#include "take/resample_take.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "resample_reference.h"

namespace quenlo {
namespace {

TEST(ResampleTake, EqualRatesOrNoFramesLeaveTheListsAsTheyAre) {
  TakeSamples in{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
  // The second rate is off by a hundred-thousandth of a hertz and still has to count as equal,
  // with the samples coming back exactly.
  for (double host : {48000.0, 48000.00001}) {
    TakeSamples out = resample_take(in, 48000.0, host);
    EXPECT_EQ(out.left, in.left) << host;
    EXPECT_EQ(out.right, in.right) << host;
  }
  EXPECT_TRUE(resample_take({}, 44100.0, 48000.0).left.empty());
}

// The length is n * host / source: 3 frames from rate 2 to 1 give 1.5, hence 2. With the host rate
// of 0.25 raised to 1, 10 frames stay 10 instead of becoming 3.
TEST(ResampleTake, TheOutputLengthIsTheInputScaledByTheRatesRoundedHalfAway) {
  struct Case {
    size_t n;
    double source, host;
    size_t m;
  };
  for (Case c : {Case{44'100, 44'100.0, 48'000.0, 48'000}, Case{44'100, 44'100.0, 22'050.0, 22'050},
                 Case{3, 2.0, 1.0, 2},        // 1.5 rounds up
                 Case{10, 1.0, 0.25, 10}}) {  // a host rate under 1 counts as 1
    TakeSamples out =
        resample_take({std::vector<float>(c.n), std::vector<float>(c.n)}, c.source, c.host);
    EXPECT_EQ(out.left.size(), c.m) << c.n << " at " << c.source << " to " << c.host;
    EXPECT_EQ(out.right.size(), c.m) << c.n << " at " << c.source << " to " << c.host;
  }
}

TEST(ResampleTake, CatmullRomValuesWithClampedEnds) {
  // Doubling the rate of x = k^2: exact for the parabola where all four neighbours exist; at
  // the ends the edge sample stands in for the missing neighbour and bends the curve.
  TakeSamples out = resample_take({{0, 1, 4, 9, 16}, {0, 1, 4, 9, 16}}, 1.0, 2.0);
  ASSERT_EQ(out.left.size(), 10u);
  const std::vector<float> expected{0.0f,  0.3125f, 1.0f,     2.25f, 4.0f,
                                    6.25f, 9.0f,    12.8125f, 16.0f, 16.4375f};
  EXPECT_EQ(out.left, expected);
  EXPECT_EQ(out.right, expected);
}

// Positions are clamped to the left channel's length, and the right reads 0 beyond its own end
// instead of repeating its last sample. At 0.5 its neighbours are 1, 1, 1, 0, which overshoots to
// 1.0625.
TEST(ResampleTake, AShorterRightChannelReadsSilencePastItsEnd) {
  TakeSamples out = resample_take({{1, 1, 1, 1}, {1, 1}}, 1.0, 2.0);
  ASSERT_EQ(out.right.size(), 8u);
  EXPECT_EQ(out.left, std::vector<float>(8, 1.0f));
  EXPECT_EQ(out.right, (std::vector<float>{1.0f, 1.0625f, 1.0f, 0.5f, 0.0f, -0.0625f, 0.0f, 0.0f}));
}

TEST(ResampleTake, ASineKeepsItsPitchAcrossRates) {
  // 441 Hz at 44.1 kHz to 48 kHz: the output is the same tone, sampled at the new rate.
  const double f = 441.0;
  std::vector<float> tone(4410);
  for (size_t k = 0; k < tone.size(); ++k)
    tone[k] =
        static_cast<float>(std::sin(2 * std::numbers::pi * f * static_cast<double>(k) / 44100.0));
  TakeSamples out = resample_take({tone, tone}, 44100.0, 48000.0);
  ASSERT_EQ(out.left.size(), 4800u);
  float worst = 0.0f;
  // Skips the outputs whose neighbours are clamped at an edge. Output 2 reads from 1.8375, the
  // first with four real neighbours; output 4797 reads from about 4407.2, the last.
  for (size_t k = 2; k + 2 < out.left.size(); ++k) {
    auto ideal =
        static_cast<float>(std::sin(2 * std::numbers::pi * f * static_cast<double>(k) / 48000.0));
    worst = std::max(worst, std::fabs(out.left[k] - ideal));
  }
  EXPECT_LT(worst, 1e-3f);
}

TEST(ResampleTake, MatchesThePlainLoopBitForBit) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  struct Case {
    size_t n, right;
    double source, host;
  };
  // The tiny cases are nearly all edge: with one frame, all four neighbours are the same sample,
  // and the last case has an empty right channel.
  for (Case c : {Case{10'000, 10'000, 44'100.0, 48'000.0}, Case{10'000, 10'000, 48'000.0, 44'100.0},
                 Case{7'001, 7'001, 22'050.0, 96'000.0}, Case{5'000, 5'000, 192'000.0, 8'000.0},
                 Case{4'000, 3'000, 44'100.0, 48'000.0},  // a shorter right channel
                 Case{3, 3, 1.0, 7.0}, Case{1, 1, 1.0, 3.0}, Case{2, 0, 2.0, 5.0}}) {
    TakeSamples in{std::vector<float>(c.n), std::vector<float>(c.right)};
    for (float& v : in.left) v = sample(gen);
    for (float& v : in.right) v = sample(gen);
    TakeSamples expected = test::resample_reference(in, c.source, c.host);
    const TakeSamples kept = in;
    // Both ways in: the lists handed over, and the lists left to the caller.
    for (const TakeSamples& out :
         {resample_take(in, c.source, c.host), resampled_take(in, c.source, c.host)}) {
      // Sizes must match before the loop indexes both results.
      ASSERT_EQ(out.left.size(), expected.left.size()) << c.n << " at " << c.source;
      // Comparing bytes also tells 0.0 from -0.0, which == would not. Counting gives one report
      // per case instead of one per sample.
      size_t differ = 0;
      for (size_t k = 0; k < out.left.size(); ++k)
        differ += std::memcmp(&out.left[k], &expected.left[k], 4) != 0 ||
                  std::memcmp(&out.right[k], &expected.right[k], 4) != 0;
      EXPECT_EQ(differ, 0u) << c.n << " at " << c.source << " to " << c.host;
    }
    EXPECT_TRUE(in.left == kept.left && in.right == kept.right) << c.n << " at " << c.source;
  }
}

}  // namespace
}  // namespace quenlo
