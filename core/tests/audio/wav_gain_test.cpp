/*
 * Checks the rewriting of a WAV file at another volume, from the rounding of a single sample up to
 * the finished bytes. Inputs are built in memory, passed to apply_wav_gain, and read back through
 * read_wav, through decode_take_audio or by looking at header offsets. One test lets the external
 * sox program read the result as an independent reader. The last test drives wav_gain_writer
 * directly and shows that its pieces, joined in order, equal what apply_wav_gain returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "audio/take_audio.h"
#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "audio/wav_reader.h"
#include "media_test_support.h"

namespace quenlo {
namespace {

using testing::float_wav;
using testing::int_samples;
using testing::pcm_wav;

std::vector<int32_t> int_samples_of(const Bytes& file) {
  auto wav = read_wav(file);
  EXPECT_TRUE(wav.has_value());
  std::vector<int32_t> out;
  // The failure is already recorded above; returning an empty list avoids reading a missing value
  // and lets the caller carry on.
  if (!wav) return out;
  for (size_t i = 0; i < wav->sample_count; ++i) out.push_back(wav_int_sample(*wav, i));
  return out;
}

TEST(WavGain, RoundingAndClampingOfOneSample) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    uint16_t bits;
    int32_t written;
  };
  // Halves round away from zero, and the result is held to the range of the width: 127.5 at 8 bits
  // would round to 128 and becomes 127. 0.49999997 catches rounding done by adding 0.5, because
  // that sum is 1.0 in float arithmetic. 2147483648.0f is one past the largest 32-bit integer and
  // has to be clamped before the conversion. NaN becomes 0. The lowest value is written as
  // -2147483647 - 1 because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {2.5f, 16, 3},
      {-2.5f, 16, -3},
      {0.49999997f, 16, 0},
      {32767.4f, 16, 32767},
      {40000.0f, 16, 32767},
      {-40000.0f, 16, -32768},
      {127.5f, 8, 127},
      {-128.5f, 8, -128},
      {9e6f, 24, 8388607},
      {-9e6f, 24, -8388608},
      {2147483648.0f, 32, 2147483647},
      {-3e9f, 32, -2147483647 - 1},
      {inf, 32, 2147483647},
      {std::nanf(""), 16, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int_sample_from_float(c.value, c.bits), c.written) << c.value << " at " << c.bits;
}

TEST(WavGain, PlusSixDecibelsOnEveryWidth) {
  struct Case {
    const char* name;
    uint16_t bits;
    std::vector<int64_t> in;
    std::vector<int32_t> out;  // as centred integers
  };
  // 6 dB is a factor of about 1.99526. The 8-bit inputs are raw unsigned bytes, so 188 means 60,
  // and 60 times the factor is 119.7, written as 120. 1000 becomes 1995, while 30000 would pass
  // the 16-bit range and stops at 32767.
  const Case cases[] = {
      {"8-bit", 8, {188, 0, 128, 255}, {120, -128, 0, 127}},
      {"16-bit", 16, {30000, -30000, 1000, -1000}, {32767, -32768, 1995, -1995}},
      {"24-bit", 24, {8000000, -8000000, 2000000}, {8388607, -8388608, 3990525}},
      {"32-bit", 32, {2000000000, -2000000000, 1000000}, {2147483647, -2147483647 - 1, 1995262}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    // The cast keeps the two's complement bits of a negative value, so its low bytes are the right
    // ones to store: -1000 at 16 bits is 0xFC18, written as 18 FC.
    for (int64_t v : c.in) testing::put_le(data, static_cast<uint64_t>(v), c.bits / 8);
    Bytes in = pcm_wav(1, 44100, c.bits, data);
    auto out = apply_wav_gain(in, 6.0f);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(int_samples_of(*out), c.out);
  }
}

TEST(WavGain, FloatSamplesAreScaledWithoutClamping) {
  auto out = apply_wav_gain(float_wav(1, 48000, {0.6f, -0.25f, 0.0f}), 6.0f);
  ASSERT_TRUE(out.has_value());
  auto decoded = decode_take_audio(*out);
  ASSERT_TRUE(decoded.has_value());
  float f = gain_factor(6.0f);
  // The expected values use the same factor and the same float multiplication, so an exact
  // comparison works; 0.6 becomes about 1.197 and is not cut to 1.0.
  EXPECT_EQ(decoded->left, (std::vector<float>{0.6f * f, -0.25f * f, 0.0f}));
  EXPECT_GT(decoded->left[0], 1.0f);
}

TEST(WavGain, MinusSixDecibelsRoundsHalfAwayFromZero) {
  float f = gain_factor(-6.0f);
  // This is 10 to the power of -6 / 20.
  EXPECT_FLOAT_EQ(f, 0.50118723f);
  auto out = apply_wav_gain(pcm_wav(1, 44100, 16, int_samples({1000, -1000, 3, -3, 1}, 2)), -6.0f);
  ASSERT_TRUE(out.has_value());
  // 501.187, -501.187, 1.5036, -1.5036, 0.50119
  EXPECT_EQ(int_samples_of(*out), (std::vector<int32_t>{501, -501, 2, -2, 1}));
}

TEST(WavGain, HeaderSizesAndFields) {
  struct Case {
    uint16_t channels;
    uint16_t bits;
    bool is_float;
    size_t header;
    uint32_t mask;
  };
  // Integer files of 8 or 16 bits with one or two channels get the 44-byte header; more channels,
  // wider samples or floats get the extensible one of 68 bytes. The mask sets one low bit per
  // channel, so 6 channels give 0x3F, but it stops at 18 bits: 20 channels give 0x3FFFF.
  const Case cases[] = {
      {1, 16, false, 44, 0},   {2, 16, false, 44, 0},        {2, 8, false, 44, 0},
      {3, 16, false, 68, 0x7}, {1, 24, false, 68, 0x1},      {6, 32, false, 68, 0x3F},
      {2, 32, true, 68, 0x3},  {20, 16, false, 68, 0x3FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.bits) +
                 (c.is_float ? " float" : " int"));
    size_t width = c.bits / 8u;
    // Two silent frames: 3 channels of 16 bits make 12 bytes, so that output has 68 + 12 = 80
    // bytes.
    Bytes data(c.channels * width * 2, 0);
    Bytes in = c.is_float ? float_wav(c.channels, 44100, std::vector<float>(c.channels * 2u, 0.0f))
                          : pcm_wav(c.channels, 44100, c.bits, data);
    auto out = apply_wav_gain(in, 3.0f);
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->size(), c.header + data.size());
    auto le32 = [&](size_t at) {
      return (*out)[at] | (*out)[at + 1] << 8 | (*out)[at + 2] << 16 | (*out)[at + 3] << 24;
    };
    auto le16 = [&](size_t at) { return (*out)[at] | (*out)[at + 1] << 8; };
    // The RIFF size leaves out its own 8-byte chunk header, while the data size fills the last 4
    // bytes before the samples.
    EXPECT_EQ(static_cast<size_t>(le32(4)), out->size() - 8);
    EXPECT_EQ(static_cast<size_t>(le32(c.header - 4)), data.size());
    EXPECT_EQ(le16(22), c.channels);
    // Bytes per second, then bytes per frame: 16-bit stereo has 176400 and 4.
    EXPECT_EQ(le32(28), static_cast<int>(44100 * c.channels * width));
    EXPECT_EQ(le16(32), static_cast<int>(c.channels * width));
    EXPECT_EQ(le16(34), c.bits);
    if (c.header == 44) {
      EXPECT_EQ(le32(16), 16);
      EXPECT_EQ(le16(20), 1);
    } else {
      // The format body grows from 16 to 40 bytes, which is the whole difference between 44 and
      // 68. The real sample type moves to offset 44, since the format tag only says that the
      // header is extensible.
      EXPECT_EQ(le32(16), 40);
      EXPECT_EQ(le16(20), 0xFFFE);
      EXPECT_EQ(le16(36), 22);
      EXPECT_EQ(le16(38), c.bits);
      EXPECT_EQ(static_cast<uint32_t>(le32(40)), c.mask);
      EXPECT_EQ(le16(44), c.is_float ? 3 : 1);
    }
    auto back = read_wav(*out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->spec.format, c.is_float ? SampleFormat::Float : SampleFormat::Int);
  }
}

TEST(WavGain, GoldenBytesOfTheShortHeader) {
  auto out = apply_wav_gain(pcm_wav(1, 8000, 16, int_samples({100}, 2)), 0.0f);
  ASSERT_TRUE(out.has_value());
  // The file has 46 bytes, hence the size field of 38. 0x1F40 is the rate of 8000, and 0x3E80 is
  // 16000 bytes per second.
  Bytes expected = {'R',  'I',  'F', 'F', 38,   0,    0, 0, 'W', 'A', 'V', 'E',
                    'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,
                    0x40, 0x1F, 0,   0,   0x80, 0x3E, 0, 0, 2,   0,   16,  0,
                    'd',  'a',  't', 'a', 2,    0,    0, 0, 100, 0};
  EXPECT_EQ(*out, expected);
}

TEST(WavGain, TinyGainsRewriteTheSamplesUnchanged) {
  // Extra chunks go and the header becomes the canonical one; the samples stay.
  Bytes in = testing::riff({{"fmt ", testing::fmt_body(1, 2, 44100, 16)},
                            {"LIST", {'x'}},
                            {"data", int_samples({12345, -23456, 7, -8}, 2)}});
  // These gains count as no change at all. If 0.04 dB were applied, 12345 would become 12402.
  for (float db : {0.0f, 0.04f, -0.049f}) {
    auto out = apply_wav_gain(in, db);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 44u + 8);
    EXPECT_EQ(int_samples_of(*out), (std::vector<int32_t>{12345, -23456, 7, -8})) << db;
  }
}

TEST(WavGain, BytesThatAreNoWav) {
  std::string text = "not a wav";
  // Below 0.05 dB bytes that don't parse come back as they are; from 0.05 dB on the samples are
  // needed, so the same bytes are refused.
  auto same = apply_wav_gain(byte_view(text), 0.04f);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, Bytes(text.begin(), text.end()));
  auto refused = apply_wav_gain(byte_view(text), 0.05f);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Couldn’t read the take: it isn't a RIFF WAVE file.");
}

TEST(WavGain, GainsThatAreNoNumberAreRefused) {
  Bytes in = pcm_wav(1, 44100, 16, int_samples({1000}, 2));
  for (float db : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    auto out = apply_wav_gain(in, db);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "The volume isn’t a number of decibels.");
  }
}

TEST(WavGain, AnIncompleteLastFrameIsLeftOut) {
  // Three samples in two channels hold one whole frame, so the third is not written.
  auto out = apply_wav_gain(pcm_wav(2, 44100, 16, int_samples({1, 2, 3}, 2)), 0.0f);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(int_samples_of(*out), (std::vector<int32_t>{1, 2}));
}

// sox reads what the writer made: format facts and sample values. (sox warns about a
// "missing extended part" on every extensible float header, its own quirk; stderr is dropped.)
TEST(WavGain, SoxReadsTheWrittenFiles) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    Bytes in;
    const char* facts;  // channels, rate, bits, samples per channel, encoding
    std::vector<double> first_frame;
  };
  const Case cases[] = {
      {"16-bit stereo",
       pcm_wav(2, 44100, 16, int_samples({30000, -30000, 1000, 0}, 2)),
       "2 44100 16 2 Signed Integer PCM",
       {32767 / 32768.0, -1.0}},
      {"24-bit six channels",
       pcm_wav(6, 48000, 24, int_samples({2000000, -2000000, 0, 0, 0, 8000000}, 3)),
       "6 48000 24 1 Signed Integer PCM",
       {3990525 / 8388608.0, -3990525 / 8388608.0, 0, 0, 0, 8388607 / 8388608.0}},
      {"float stereo",
       float_wav(2, 96000, {0.25f, -0.125f}),
       "2 96000 32 1 Floating Point PCM",
       {0.25 * gain_factor(6.0f), -0.125 * gain_factor(6.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = apply_wav_gain(c.in, 6.0f);
    ASSERT_TRUE(out.has_value());
    std::string path = (dir / "out.wav").string();
    ASSERT_TRUE(write_file_bytes(path, *out).has_value());
    // Five sox calls each print one fact followed by a space, which is why the expected text gets
    // a trailing space below. If sox cannot run, the facts are missing and the test fails.
    std::string facts =
        testing::command_output("for o in -c -r -b -s -e; do printf '%s ' \"$(sox --i $o '" + path +
                                "' 2>/dev/null)\"; done");
    EXPECT_EQ(facts, std::string(c.facts) + " ");
    // The dat format starts with comment lines marked by a semicolon, which grep removes. Each
    // remaining row is a time followed by one value per channel, so the time has to be read first
    // to reach the samples.
    std::istringstream dat(
        testing::command_output("sox '" + path + "' -t dat - 2>/dev/null | grep -v '^;'"));
    double time;
    dat >> time;
    for (double expected : c.first_frame) {
      double v;
      ASSERT_TRUE(dat >> v);
      EXPECT_NEAR(v, expected, 1e-6);
    }
  }
}

// A take near the size limit is written as it is scaled: in pieces of at most 64 KiB that make
// up the same file, and a sink that fails ends the stream with its own error.
TEST(WavGain, TheWriterHandsOverTheFileInPieces) {
  Bytes data;
  for (int i = 0; i < 90'000; ++i) testing::put_le(data, 1000, 2);
  Bytes in = pcm_wav(2, 44100, 16, data);
  auto writer = wav_gain_writer(in, -6.0f);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  Bytes joined;
  std::vector<size_t> sizes;
  auto done = (*writer)([&](ByteView piece) {
    sizes.push_back(piece.size());
    joined.insert(joined.end(), piece.begin(), piece.end());
    return std::expected<void, std::string>();
  });
  ASSERT_TRUE(done.has_value());
  // 180,000 bytes fill two pieces of 65,536 and leave 48,928 for a third; the header makes four.
  EXPECT_EQ(sizes.size(), 4u);  // the header and 180,000 bytes of samples
  for (size_t size : sizes) EXPECT_LE(size, 64u * 1024u);
  EXPECT_EQ(sizes.front(), 44u);  // the header comes first, on its own
  auto whole = apply_wav_gain(in, -6.0f);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(joined, *whole);
  EXPECT_EQ(int_samples_of(joined).at(1234), int_sample_from_float(1000 * gain_factor(-6.0f), 16));

  int calls = 0;
  // The same writer runs a second time and starts again at the header, so the second call is the
  // first piece of samples. The count staying at 2 shows that the sink is not called again after
  // its error.
  auto stopped = (*writer)([&](ByteView) -> std::expected<void, std::string> {
    if (++calls == 2) return std::unexpected(std::string("No space left on device"));
    return {};
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "No space left on device");
  EXPECT_EQ(calls, 2);

  // What cannot be written is refused before any byte goes out.
  EXPECT_FALSE(wav_gain_writer(in, std::nanf("")).has_value());
  EXPECT_FALSE(wav_gain_writer(byte_view("junk"), -3.0f).has_value());
}

}  // namespace
}  // namespace quenlo
