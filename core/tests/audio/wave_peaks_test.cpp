#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/take_audio.h"

namespace quenlo {
namespace {

DecodedAudio mono(std::vector<float> samples) {
  DecodedAudio a;
  a.left = samples;
  a.right = std::move(samples);
  a.sample_rate = 44100;
  return a;
}

TEST(WavePeaks, NoFramesGiveNoWave) {
  EXPECT_TRUE(compute_wave(mono({})).empty());
}

TEST(WavePeaks, ShortTakeUsesOneFramePerBucket) {
  std::vector<float> s(100);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i + 1) / 200.0f;  // up to 0.5
  auto wave = compute_wave(mono(s));
  ASSERT_EQ(wave.size(), 960u);
  for (size_t b = 0; b < 480; ++b) {
    size_t frame = b * 100 / 480;
    float expected = s[frame] / 0.5f;
    EXPECT_FLOAT_EQ(wave[2 * b], expected) << b;      // peak of one frame
    EXPECT_FLOAT_EQ(wave[2 * b + 1], expected) << b;  // and its RMS, equal
  }
  EXPECT_FLOAT_EQ(wave[2 * 479], 1.0f);  // the loudest peak, 0.5, becomes 1.0
}

TEST(WavePeaks, SilenceGivesZeros) {
  auto wave = compute_wave(mono(std::vector<float>(4800, 0.0f)));
  ASSERT_EQ(wave.size(), 960u);
  for (float v : wave) EXPECT_EQ(v, 0.0f);
}

TEST(WavePeaks, BucketsSpanTheirFramesAndUseTheMidSignal) {
  // 960 frames: two per bucket. Left and right cancel in the first bucket.
  DecodedAudio a = mono(std::vector<float>(960, 0.25f));
  a.left[0] = 1.0f;
  a.right[0] = -1.0f;
  a.left[2] = 0.5f;
  a.right[2] = 0.5f;
  a.left[3] = -0.5f;
  a.right[3] = -0.5f;
  auto wave = compute_wave(a);
  ASSERT_EQ(wave.size(), 960u);
  EXPECT_FLOAT_EQ(wave[0], 0.5f);  // peak 0.25 of 0.5
  EXPECT_FLOAT_EQ(wave[1], static_cast<float>(std::sqrt(0.0625 / 2) / 0.5));
  EXPECT_FLOAT_EQ(wave[2], 1.0f);
  EXPECT_FLOAT_EQ(wave[3], 1.0f);  // RMS 0.5 of 0.5
  EXPECT_FLOAT_EQ(wave[4], 0.5f);
}

TEST(WavePeaks, NanNeverWinsThePeakAndItsRmsBecomesOne) {
  std::vector<float> s(480, 0.2f);
  s[10] = std::numeric_limits<float>::quiet_NaN();
  s[300] = 0.4f;
  auto wave = compute_wave(mono(s));
  ASSERT_EQ(wave.size(), 960u);
  EXPECT_FLOAT_EQ(wave[2 * 300], 1.0f);
  EXPECT_FLOAT_EQ(wave[2 * 10], 0.0f);      // the bucket's only frame is NaN: its peak stays 0
  EXPECT_FLOAT_EQ(wave[2 * 10 + 1], 1.0f);  // its RMS is NaN and shows as full
  EXPECT_FLOAT_EQ(wave[0], 0.5f);
  for (float v : wave) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(WavePeaks, RmsNeverExceedsOne) {
  // A bucket whose RMS is above the loudest peak of another bucket cannot happen, but
  // a full-scale square wave puts RMS equal to the peak: both 1.0.
  std::vector<float> s(48000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 50) % 2 == 0 ? 0.8f : -0.8f;
  auto wave = compute_wave(mono(s));
  for (size_t i = 0; i < wave.size(); ++i) EXPECT_LE(wave[i], 1.0f) << i;
  EXPECT_FLOAT_EQ(wave[1], 1.0f);
}

}  // namespace
}  // namespace quenlo
