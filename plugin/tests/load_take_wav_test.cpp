/*
 * Checks the step that turns a take's WAV file into two float channels at the host's sample rate,
 * or into a message for the user. Each test writes a small file built in memory, loads it at a
 * chosen host rate and compares samples, frame counts or the error text. The samples are scaled,
 * split into left and right, cleared of values that are no audio, and resampled when the rates
 * differ. Limits on rates and on length apply as well, and the length limit also holds for audio
 * that is already decoded, through take_at_host_rate.
 */
#include "take/load_take_wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "playback_test_support.h"
#include "test_support.h"

namespace quenlo {
namespace {

struct LoadTakeWav : ::testing::Test {
  test::TempDir dir;
  // The name is fixed, so a second call in the same test replaces the earlier file; load the first
  // one before writing the next.
  std::filesystem::path write(const Bytes& bytes) {
    return test::write_wav(dir.path() / "take.wav", bytes);
  }
};

TEST_F(LoadTakeWav, AtTheHostRateTheSamplesComeAsTheyAre) {
  auto path = write(test::wav_float(2, 48000, {0.1f, -0.2f, 0.3f, -0.4f, 1.5f, -7.0f}));
  auto take = load_take_wav(path, 48000.0);
  ASSERT_TRUE(take) << take.error();
  // Exact equality holds because equal rates skip resampling. Float samples beyond 1.0, such as
  // 1.5 and -7.0, are not clipped.
  EXPECT_EQ(take->left, (std::vector<float>{0.1f, 0.3f, 1.5f}));
  EXPECT_EQ(take->right, (std::vector<float>{-0.2f, -0.4f, -7.0f}));
}

TEST_F(LoadTakeWav, IntegerSamplesAreScaledToFullScale) {
  auto path = write(test::wav16(1, 48000, {16384, -32768, 0, 32767}));
  auto take = load_take_wav(path, 48000.0);
  ASSERT_TRUE(take) << take.error();
  // Both signs are divided by 32768, so -32768 gives exactly -1 while 32767 stays just below 1.
  EXPECT_EQ(take->left, (std::vector<float>{0.5f, -1.0f, 0.0f, 32767.0f / 32768.0f}));
}

TEST_F(LoadTakeWav, EightBitSamplesAreCentred) {
  auto path = write(test::wav_bytes(1, 8000, 8, SampleFormat::Int, Bytes{255, 0, 128, 192}));
  auto take = load_take_wav(path, 8000.0);
  ASSERT_TRUE(take) << take.error();
  // 8-bit WAV samples are unsigned with silence at 128, so each value is (byte - 128) / 128: 192
  // gives 64 / 128 = 0.5.
  EXPECT_EQ(take->left, (std::vector<float>{127.0f / 128.0f, -1.0f, 0.0f, 0.5f}));
}

TEST_F(LoadTakeWav, MonoGivesTwoEqualChannelsAndExtraChannelsAreDropped) {
  auto mono = load_take_wav(write(test::wav16(1, 48000, {100, 200, 300})), 48000.0);
  ASSERT_TRUE(mono) << mono.error();
  EXPECT_EQ(mono->left, mono->right);
  EXPECT_EQ(mono->left.size(), 3u);

  // Nine samples in four channels make two whole frames, {1, 2, 3, 4} and {5, 6, 7, 8}. The first
  // two channels become left and right, and the rest are ignored.
  auto four = load_take_wav(write(test::wav16(4, 48000, {1, 2, 3, 4, 5, 6, 7, 8, 9})), 48000.0);
  ASSERT_TRUE(four) << four.error();
  EXPECT_EQ(four->left,
            (std::vector<float>{1 / 32768.0f, 5 / 32768.0f}));  // the ninth sample is no frame
  EXPECT_EQ(four->right, (std::vector<float>{2 / 32768.0f, 6 / 32768.0f}));
}

TEST_F(LoadTakeWav, OtherRatesAreResampledToTheHostRate) {
  // One second of a steady level, so the frame count after loading equals the host rate, both
  // going up and going down.
  auto path = write(test::wav16(2, 44100, std::vector<int16_t>(2 * 44100, 1000)));
  for (auto [host, frames] :
       {std::pair{48000.0, size_t{48000}}, std::pair{22050.0, size_t{22050}}}) {
    auto take = load_take_wav(path, host);
    ASSERT_TRUE(take) << take.error();
    EXPECT_EQ(take->left.size(), frames) << host;
    EXPECT_EQ(take->right.size(), frames) << host;
    EXPECT_FLOAT_EQ(take->left[frames / 2], 1000.0f / 32768.0f);
  }
}

TEST_F(LoadTakeWav, ReaderErrorsComeAsCouldntOpenTheTake) {
  auto missing = load_take_wav(dir.path() / "gone.wav", 48000.0);
  ASSERT_FALSE(missing);
  // For a file that can't be opened the system's own text follows the prefix; for one with the
  // wrong content it is the reader's sentence.
  EXPECT_EQ(missing.error(), "Couldn't open the take: No such file or directory");

  const std::string words = "hello, not a wave";
  auto text = load_take_wav(
      test::write_wav(dir.path() / "notes.wav", Bytes(words.begin(), words.end())), 48000.0);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Couldn't open the take: it isn't a RIFF WAVE file.");
}

TEST_F(LoadTakeWav, RatesOutsideTheSafeRangeAreRefused) {
  auto slow = load_take_wav(write(test::wav16(1, 500, {1, 2, 3})), 48000.0);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(),
            "Couldn't open the take: its sample rate of 500 Hz is outside 1,000 to 768,000 Hz.");

  auto path = write(test::wav16(1, 48000, {1, 2, 3}));
  // The file itself is fine at 48 kHz, so only the host's rate can be refused. 999 and 768001 lie
  // one step outside the limits, and infinity must be caught before a frame count is worked out
  // from it.
  for (double host : {999.0, 768001.0, 1e12, std::numeric_limits<double>::infinity()}) {
    auto take = load_take_wav(path, host);
    ASSERT_FALSE(take) << host;
    EXPECT_TRUE(take.error().starts_with("Couldn't open the take: the host's sample rate of "))
        << take.error();
  }
}

TEST_F(LoadTakeWav, ATakeThatWouldOutgrowTheChannelAtTheHostRateIsRefused) {
  const std::string too_long = "Couldn't open the take: it is too long to play in the channel.";
  // 10 MB of 8-bit mono at 1 kHz: 2.8 hours, 480 million frames once brought to 48 kHz.
  auto path = write(test::wav_bytes(1, 1000, 8, SampleFormat::Int, Bytes(10'000'000, 128)));
  auto take = load_take_wav(path, 48000.0);
  ASSERT_FALSE(take);
  EXPECT_EQ(take.error(), too_long);
  // At its own rate the same file fits.
  auto own = load_take_wav(path, 1000.0);
  ASSERT_TRUE(own) << own.error();
  // Ten million frames must stay within the cap and 480 million beyond it, so a change to the cap
  // has to keep between these two. 1,000 Hz, the lowest rate allowed, is accepted here for file
  // and host alike.
  EXPECT_EQ(own->left.size(), 10'000'000u);

  // Audio the engine decoded follows the same rule: one frame past the cap once converted.
  const size_t frames = MAX_CHANNEL_TAKE_FRAMES / 48 + 1;
  DecodedAudio audio{std::vector<float>(frames), std::vector<float>(frames), 1000};
  // The integer division rounds down, so adding one makes frames * 48 exceed the cap whatever the
  // remainder is.
  auto converted = take_at_host_rate(std::move(audio), 48000.0);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), too_long);
}

TEST_F(LoadTakeWav, SamplesThatAreNoAudioPlayAsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float huge = std::numeric_limits<float>::max();
  // The bad sample sits in the middle of a steady level, so the resampler reads it for its
  // neighbours too.
  for (float bad : {nan, inf, -inf, huge, -huge, MAX_TAKE_SAMPLE * 2}) {
    SCOPED_TRACE(bad);
    std::vector<float> samples(2 * 64, 0.25f);
    // Samples are interleaved, so these two are the left and right of frame 32 out of 64.
    samples[2 * 32] = bad;
    samples[2 * 32 + 1] = bad;
    auto path = write(test::wav_float(2, 44100, samples));
    // The first rate takes the samples as they are, the second sends them through the resampler. A
    // bad value has to be replaced before that, or it would spread into the frames around it.
    for (double host : {44100.0, 48000.0}) {
      auto take = load_take_wav(path, host);
      ASSERT_TRUE(take) << take.error();
      // The steady level is 0.25, and the bound of 0.5 leaves room for ripple from resampling. A
      // NaN fails too, since comparing it with <= gives false.
      for (const auto* channel : {&take->left, &take->right})
        for (float v : *channel) ASSERT_TRUE(std::fabs(v) <= 0.5f) << v << " at " << host;
    }
  }
  // Loud but real audio stays as it is.
  auto loud = load_take_wav(write(test::wav_float(1, 48000, {MAX_TAKE_SAMPLE, -7.0f})), 48000.0);
  ASSERT_TRUE(loud) << loud.error();
  // The limit is inclusive: a sample of exactly MAX_TAKE_SAMPLE is kept.
  EXPECT_EQ(loud->left, (std::vector<float>{MAX_TAKE_SAMPLE, -7.0f}));
}

TEST_F(LoadTakeWav, ACutShortSampleReadsAsSilence) {
  Bytes file = test::wav16(2, 48000, {1000, 2000});
  file.pop_back();  // half of the right sample is gone
  auto take = load_take_wav(write(file), 48000.0);
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(take->left, (std::vector<float>{1000 / 32768.0f}));
  // The frame is kept because its right sample has begun, and the incomplete value becomes 0
  // instead of being built from one byte.
  EXPECT_EQ(take->right, (std::vector<float>{0.0f}));
}

}  // namespace
}  // namespace quenlo
