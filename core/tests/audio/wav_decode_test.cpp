/*
 * Checks that take bytes, WAV or MP3, become two float channels and a sample rate, or an error
 * that starts with a fixed phrase and then gives the reason. Small WAV files are built in memory
 * from chunks and sent through decode_take_audio, and some also through read_wav and
 * decode_wav_samples to look at the parsed view in between. The view refers to the file's bytes,
 * so the buffer has to outlive it. The MP3 tests decode one built-in two-tone fixture, whole, cut
 * in half and against a length limit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "audio/take_audio.h"
#include "audio/wav_reader.h"
#include "fixtures/tone_mp3.h"
#include "media_test_support.h"

namespace quenlo {
namespace {

using testing::Chunk;
using testing::float_samples;
using testing::fmt_body;
using testing::int_samples;
using testing::pcm_wav;
using testing::riff;

// One file and the exact samples expected from it. A mono file fills both sides with the same
// values, so left and right are then equal.
struct DecodeCase {
  const char* name;
  Bytes file;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(WavDecode, SampleWidthsChannelsAndShortData) {
  // Integers are divided by 2 to the power of bits minus 1, so 16-bit 16384 / 32768 gives 0.5 and
  // the highest value stays just below 1.0. 8-bit data is unsigned and is centred first: (192 -
  // 128) / 128 = 0.5, and 0 becomes -1.0. Float samples pass through unclamped, as -2.0 shows. In
  // the cut-short case the lone byte 0x7F yields a final frame of 0.0, while a fifth sample in two
  // channels is dropped because it makes no whole frame.
  const DecodeCase cases[] = {
      {"8-bit centring",
       pcm_wav(1, 44100, 8, {192, 128, 0, 255}),
       {0.5f, 0.0f, -1.0f, 127.0f / 128},
       {0.5f, 0.0f, -1.0f, 127.0f / 128}},
      {"16-bit stereo",
       pcm_wav(2, 44100, 16, int_samples({16384, -32768, -16384, 32767}, 2)),
       {0.5f, -0.5f},
       {-1.0f, 32767.0f / 32768}},
      {"24-bit",
       pcm_wav(1, 48000, 24, int_samples({-8388608, 4194304}, 3)),
       {-1.0f, 0.5f},
       {-1.0f, 0.5f}},
      {"32-bit int",
       pcm_wav(1, 48000, 32, int_samples({-2147483648LL, 1073741824}, 4)),
       {-1.0f, 0.5f},
       {-1.0f, 0.5f}},
      {"float",
       testing::float_wav(2, 96000, {0.25f, -2.0f, 1.5f, 0.0f}),
       {0.25f, 1.5f},
       {-2.0f, 0.0f}},
      {"6 channels use the first two",
       pcm_wav(6, 44100, 16, int_samples({16384, 8192, 1, 2, 3, 4}, 2)),
       {0.5f},
       {0.25f}},
      {"5 samples in 2 channels give 2 frames",
       pcm_wav(2, 44100, 16, int_samples({1, 2, 3, 4, 5}, 2)),
       {1 / 32768.0f, 3 / 32768.0f},
       {2 / 32768.0f, 4 / 32768.0f}},
      // The data chunk claims 8 samples; only 3 whole ones and one byte of the fourth are there.
      {"data cut short",
       riff({{"fmt ", fmt_body(1, 1, 44100, 16)},
             {"data", {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x7F}, 16}}),
       {0.5f, -0.5f, 0.25f, 0.0f},
       {0.5f, -0.5f, 0.25f, 0.0f}},
      {"extensible float",
       riff({{"fmt ", fmt_body(0xFFFE, 1, 44100, 32, 3)}, {"data", float_samples({0.75f})}}),
       {0.75f},
       {0.75f}},
      {"extensible 24-bit",
       riff({{"fmt ", fmt_body(0xFFFE, 2, 44100, 24, 1)},
             {"data", int_samples({4194304, -4194304}, 3)}}),
       {0.5f},
       {-0.5f}},
      // An odd-sized chunk before the data is followed by its pad byte.
      {"odd chunk before data",
       riff({{"fmt ", fmt_body(1, 1, 8000, 16)},
             {"LIST", {'a', 'b', 'c'}},
             {"data", int_samples({16384}, 2)}}),
       {0.5f},
       {0.5f}},
      {"empty data chunk", pcm_wav(2, 44100, 16, {}), {}, {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_take_audio(c.file);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->left, c.left);
    EXPECT_EQ(decoded->right, c.right);
  }
}

// Random data of every width and channel count, with a cut-off tail, read the plain way: each
// sample through the reader's own per-sample access.
TEST(WavDecode, MatchesSampleBySampleReadingBitForBit) {
  // The fixed seed repeats the same data on each run, so a failing frame can be found again.
  std::mt19937 gen(11);
  for (int bits_int : {8, 16, 24, 32}) {
    const auto bits = static_cast<uint16_t>(bits_int);
    for (int channels_int : {1, 2, 3}) {
      const auto channels = static_cast<uint16_t>(channels_int);
      for (size_t tail : {0, 1, 2}) {
        // The tail is counted in bytes, so its effect depends on the width: 16-bit stereo with
        // tail 1 has 4005 bytes, a broken last sample, while 8-bit mono with tail 2 simply has
        // 1003 samples. That is why the frame count below comes from sample_count and not from
        // 1001.
        Bytes data(static_cast<size_t>(bits / 8) * channels * 1001 + tail);
        for (uint8_t& b : data) b = static_cast<uint8_t>(gen());
        Bytes file = pcm_wav(channels, 44100, bits, data);
        auto wav = read_wav(file);
        ASSERT_TRUE(wav.has_value()) << wav.error();
        DecodedAudio out = decode_wav_samples(*wav);
        const size_t frames = wav->sample_count / channels;
        ASSERT_EQ(out.left.size(), frames);
        // Full scale for the width: 128 for 8 bits, 32768 for 16 bits.
        const float scale = std::ldexp(1.0f, bits - 1);
        // In a mono file the right side reads the same sample as the left; with three channels the
        // third is ignored.
        const size_t second = channels > 1 ? 1 : 0;
        for (size_t f = 0; f < frames; ++f) {
          const float l = static_cast<float>(wav_int_sample(*wav, f * channels)) / scale;
          const float r = static_cast<float>(wav_int_sample(*wav, f * channels + second)) / scale;
          // Comparing the bits is stricter than comparing the floats, since 0.0 and -0.0 are equal
          // as numbers but differ here.
          ASSERT_EQ(std::bit_cast<uint32_t>(out.left[f]), std::bit_cast<uint32_t>(l))
              << bits << " bits, " << channels << " channels, frame " << f;
          ASSERT_EQ(std::bit_cast<uint32_t>(out.right[f]), std::bit_cast<uint32_t>(r))
              << bits << " bits, " << channels << " channels, frame " << f;
        }
      }
    }
  }
  // 2001 samples in two channels make 1000 frames; the odd one at the end is dropped.
  std::vector<float> samples(2001);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  for (float& v : samples) v = any(gen);
  const Bytes float_file = testing::float_wav(2, 48000, samples);  // the view below reads it
  auto wav = read_wav(float_file);
  ASSERT_TRUE(wav.has_value());
  DecodedAudio out = decode_wav_samples(*wav);
  ASSERT_EQ(out.left.size(), 1000u);
  for (size_t f = 0; f < 1000; ++f) {
    EXPECT_EQ(out.left[f], wav_float_sample(*wav, 2 * f));
    EXPECT_EQ(out.right[f], wav_float_sample(*wav, 2 * f + 1));
  }
}

TEST(WavDecode, SampleRateComesFromTheHeader) {
  auto decoded = decode_take_audio(pcm_wav(1, 22050, 16, int_samples({1}, 2)));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->sample_rate, 22050u);
}

TEST(WavDecode, HugeDeclaredDataSizeReadsOnlyWhatIsThere) {
  // The data chunk claims almost 4 GiB but holds 4 bytes: two 16-bit samples, which make one
  // stereo frame.
  Bytes file = riff(
      {{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", int_samples({100, 200}, 2), 0xFFFFFFF0u}});
  auto wav = read_wav(file);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->sample_count, 2u);
  auto decoded = decode_take_audio(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->left.size(), 1u);
}

TEST(WavDecode, RefusedHeaders) {
  struct Refused {
    const char* name;
    Bytes file;
    const char* reason;
  };
  // The first file lacks both chunks, and the missing format chunk is the one reported. Several
  // others have an empty data chunk, so the refusal rests on the header alone.
  const Refused cases[] = {
      {"no format chunk", riff({{"LIST", {0, 0}}}), "it has no format chunk."},
      {"data before format", riff({{"data", {0, 0}}, {"fmt ", fmt_body(1, 1, 44100, 16)}}),
       "its audio data comes before its format chunk."},
      {"no data chunk", riff({{"fmt ", fmt_body(1, 1, 44100, 16)}}), "it has no audio data chunk."},
      {"no channels", pcm_wav(0, 44100, 16, {}), "it has no channels."},
      {"rate too low", pcm_wav(1, 999, 16, {}),
       "its sample rate of 999 Hz is outside 1,000 to 768,000 Hz."},
      {"rate too high", pcm_wav(1, 768001, 16, {}),
       "its sample rate of 768001 Hz is outside 1,000 to 768,000 Hz."},
      {"12-bit", pcm_wav(1, 44100, 12, {}), "samples of 12 bits aren't supported."},
      {"64-bit float", riff({{"fmt ", fmt_body(3, 1, 44100, 64)}, {"data", {}}}),
       "floating-point samples of 64 bits aren't supported."},
      {"a-law", riff({{"fmt ", fmt_body(6, 1, 8000, 8)}, {"data", {}}}),
       "its sample format 0x0006 isn't supported."},
      {"format chunk cut short", riff({{"fmt ", {1, 0, 1, 0}}, {"data", {}}}),
       "its format chunk is cut short."},
      {"not WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
       "it isn't a RIFF WAVE file."},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_take_audio(c.file);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), std::string("Couldn’t read the take: ") + c.reason);
  }
}

TEST(WavDecode, RateLimitsThemselvesAreAccepted) {
  // Both limits are inclusive. The files hold no samples, and that still counts as a successful
  // decode.
  EXPECT_TRUE(decode_take_audio(pcm_wav(1, 1000, 16, {})).has_value());
  EXPECT_TRUE(decode_take_audio(pcm_wav(1, 768000, 16, {})).has_value());
}

// Counts rising zero crossings of one channel, to tell the two test tones apart.
int rising_crossings(const std::vector<float>& s) {
  int n = 0;
  // Each sample is compared with the one before it, so the loop starts at 1 and a channel of fewer
  // than two samples gives 0. Zero counts as risen: -0.1, 0.0, 0.1 is one crossing, not two.
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) ++n;
  return n;
}

TEST(Mp3Decode, DecodesTheFixtureWithGaplessLength) {
  auto decoded = decode_take_audio(fixtures::TONE_MP3);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->sample_rate, 44100u);
  // 4410 frames are exactly 0.1 s at 44100 Hz. MP3 stores blocks of 1152 samples, and 4410 is no
  // multiple of that, so the padding must have been trimmed.
  EXPECT_EQ(decoded->left.size(), 4410u);
  ASSERT_EQ(decoded->right.size(), decoded->left.size());
  // 0.1 s of 440 Hz and 880 Hz: 44 and 88 periods, give or take the edges.
  EXPECT_NEAR(rising_crossings(decoded->left), 44, 2);
  EXPECT_NEAR(rising_crossings(decoded->right), 88, 2);
  float peak = 0.0f;
  for (float s : decoded->left) peak = std::max(peak, std::fabs(s));
  // MP3 is lossy, so the peak is only expected to be near 0.5.
  EXPECT_NEAR(peak, 0.5f, 0.05f);
}

TEST(Mp3Decode, BytesThatAreNoAudioGiveTheDecodersText) {
  const std::string texts[] = {"This is not audio at all, just some words in a file.", "", "ab"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto decoded = decode_take_audio(byte_view(text));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(decoded.error().starts_with("Couldn’t read the take: ")) << decoded.error();
    // A reason must follow the prefix, but its wording is left to the decoder.
    EXPECT_GT(decoded.error().size(), std::string("Couldn’t read the take: ").size());
  }
  // No bytes at all, as an empty buffer hands them over: no address to read from.
  auto none = decode_take_audio(ByteView{});
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().starts_with("Couldn’t read the take: ")) << none.error();
}

TEST(TakeDecode, AudioLongerThanAllowedIsRefusedAndAtTheLimitIsKept) {
  // 4410 frames of two 16-bit channels take 4 bytes each, so this file is as long as the decoded
  // MP3 and one pair of limits fits both.
  const Bytes wav = pcm_wav(2, 44100, 16, Bytes(4410 * 4, 0));
  const ByteView mp3(fixtures::TONE_MP3);  // 4,410 frames once decoded
  const std::string too_long = "Couldn’t read the take: it is too long.";
  for (ByteView file : {ByteView(wav), mp3}) {
    // The limit counts frames, not single samples: 4410 passes although each file decodes to 8820
    // samples across its two channels.
    auto refused = decode_take_audio(file, 4409);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), too_long);
    auto kept = decode_take_audio(file, 4410);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->left.size(), 4410u);
  }
}

TEST(Mp3Decode, ACutStreamDecodesWhatIsThere) {
  // TONE_MP3 is an array, so sizeof gives its full size and not that of a pointer.
  ByteView half(fixtures::TONE_MP3, sizeof fixtures::TONE_MP3 / 2);
  auto decoded = decode_take_audio(half);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // How many frames survive the cut is left open; there must be some, but fewer than in the whole
  // fixture.
  EXPECT_GT(decoded->left.size(), 0u);
  EXPECT_LT(decoded->left.size(), 4410u);
}

}  // namespace
}  // namespace quenlo
