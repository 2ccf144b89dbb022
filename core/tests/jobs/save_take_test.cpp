/*
 * Runs the saving of a take against a temporary project folder and a fake studio. Most tests hand
 * ready bytes to store_take_in_project through store; the last two go through
 * write_take_into_project, which downloads the bytes first. A save leaves two files: the take at
 * the chosen volume in the Audio folder, and the bytes as they came under the clip's id. Each test
 * has its own harness, so files, log lines and clips don't carry over.
 */
#include "jobs/save_take.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "audio/wav_reader.h"
#include "fake_lyvo/fake_studio.h"
#include "media_test_support.h"
#include "service_harness.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using test::ServiceHarness;

// Large values of both signs show scaling, and 3 and -3 show rounding: at -6 dB they become about
// 1.504 and -1.504, which truncation would turn into 1 and -1.
const std::vector<int16_t> SAMPLES = {30000, -30000, 1000, -1000, 3, -3, 1, 0};

Bytes wav16(const std::vector<int16_t>& samples) {
  Bytes data;
  // The cast keeps the bit pattern of negative samples: -3 becomes 0xFFFD and is stored as the
  // bytes FD FF.
  for (int16_t s : samples) testing::put_le(data, static_cast<uint16_t>(s), 2);
  return testing::pcm_wav(1, 44100, 16, data);
}

std::vector<int32_t> samples_of(const fs::path& file) {
  std::string bytes = test::read_file(file);
  auto wav = read_wav(byte_view(bytes));
  std::vector<int32_t> out;
  // An unreadable file gives an empty list, so a comparison with SAMPLES fails instead of reading
  // a missing value.
  if (!wav) return out;
  for (size_t i = 0; i < wav->sample_count; ++i) out.push_back(wav_int_sample(*wav, i));
  return out;
}

class SaveTakeTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Must stay below h, because members are initialised in the order they are declared. Only the
  // path is built here; the folder itself is not created, and two tests check that it is still
  // absent after a failure.
  fs::path audio = h.dir / "Song" / "Audio";

  WavDownloadJob job(float gain_db) {
    WavDownloadJob j;
    j.clip_id = "clip-1";
    j.audio_folder = audio;
    j.label = "Bass \u2014 warm \u00B7 Take 1";
    j.request_id = "req-1";
    j.session = h.shared_session();
    j.wav_gain_db = gain_db;
    return j;
  }
  std::expected<fs::path, std::string> store(float gain_db, const Bytes& wav) {
    // The start time is the present moment; the log test calls store_take_in_project itself to
    // pass an earlier one.
    return store_take_in_project(job(gain_db), wav, h.clock.mono_now(), h.ctx);
  }
};

TEST_F(SaveTakeTest, ZeroDecibelsKeepsEverySample) {
  auto path = store(0.0f, wav16(SAMPLES));
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, audio / "Bass - warm - Take 1.wav");
  EXPECT_EQ(samples_of(*path), std::vector<int32_t>(SAMPLES.begin(), SAMPLES.end()));
}

TEST_F(SaveTakeTest, MinusSixDecibelsScalesAndRoundsHalfAwayFromZero) {
  auto path = store(-6.0f, wav16(SAMPLES));
  ASSERT_TRUE(path.has_value()) << path.error();
  // The expected values use the same factor as the code under test, so this loop checks scaling
  // and rounding: 30000 x 0.5012 gives 15036. The literal checks on 3 and -3 below don't depend on
  // the loop.
  float factor = gain_factor(-6.0f);
  std::vector<int32_t> expected;
  for (int16_t s : SAMPLES)
    expected.push_back(static_cast<int32_t>(std::round(static_cast<float>(s) * factor)));
  EXPECT_EQ(samples_of(*path), expected);
  EXPECT_EQ(expected[4], 2);  // 3 x 0.501 = 1.50 rounds up, away from zero
  EXPECT_EQ(expected[5], -2);
}

TEST_F(SaveTakeTest, SecondImportIsNumberedAndTheFirstStays) {
  auto first = store(0.0f, wav16(SAMPLES));
  auto second = store(-6.0f, wav16(SAMPLES));
  // Both results must hold a path before either is dereferenced below.
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*second, audio / "Bass - warm - Take 1 (2).wav");
  // The second save used another volume, so an overwritten first file would show roughly halved
  // samples here.
  EXPECT_EQ(samples_of(*first), std::vector<int32_t>(SAMPLES.begin(), SAMPLES.end()));
}

TEST_F(SaveTakeTest, TheOriginalIsKeptOnceAsItCame) {
  Bytes first = wav16(SAMPLES);
  // Saving at -6 dB makes the next comparison meaningful: the original must not carry the volume
  // change.
  ASSERT_TRUE(store(-6.0f, first).has_value());
  fs::path original = original_take_path("clip-1", h.env);
  EXPECT_EQ(test::read_file(original), std::string(first.begin(), first.end()));
  // Same clip id, other bytes: the stored original must still be the first one.
  ASSERT_TRUE(store(0.0f, wav16({1, 2, 3})).has_value());
  EXPECT_EQ(test::read_file(original), std::string(first.begin(), first.end()));
}

TEST_F(SaveTakeTest, FolderThatCannotBeMadeIsReportedAndTheOriginalStays) {
  // A plain file takes the place of a parent folder of Audio, so creating the folder fails with
  // "Not a directory".
  test::write_file(h.dir / "Song", "a file where the project folder should be");
  auto path = store(0.0f, wav16(SAMPLES));
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "Couldn't open the project's Audio folder: Not a directory");
  // The original is kept even when the project folder fails.
  EXPECT_TRUE(fs::exists(original_take_path("clip-1", h.env)));
}

TEST_F(SaveTakeTest, BytesThatAreNoWavFailAtAVolumeAndWriteNothing) {
  Bytes junk = {'j', 'u', 'n', 'k'};
  auto path = store(-3.0f, junk);
  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().starts_with("Couldn\u2019t read the take: ")) << path.error();
  // A volume change has to parse the WAV, and that failure comes before the Audio folder is made.
  EXPECT_FALSE(fs::exists(audio));
  // At 0 dB they are written as they came.
  auto unchanged = store(0.0f, junk);
  ASSERT_TRUE(unchanged.has_value()) << unchanged.error();
  EXPECT_EQ(test::read_file(*unchanged), "junk");
}

TEST_F(SaveTakeTest, LogLinesMeasureFromTheStartOfTheJob) {
  // 786,432 samples of 2 bytes are 1,572,864 bytes, which is exactly 1.5 x 1024 x 1024; counted in
  // millions it would print as 1.6.
  Bytes wav = wav16(std::vector<int16_t>(786'432, 7));  // 1.5 MB of samples and a header
  MonoTime started = h.clock.mono_now() - std::chrono::milliseconds(2'340);
  ASSERT_TRUE(store_take_in_project(job(0.0f), wav, started, h.ctx).has_value());
  auto lines = h.log_messages();
  // Checked first because size() is unsigned, and size() - 2 would wrap on a shorter list.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "download: 1.5 MB from Lyvo in 2.3 s");
  EXPECT_EQ(lines.back(), "download: WAV saved in the project 2.3 s after the click");
}

TEST_F(SaveTakeTest, DownloadsTheTakeFromLyvoAndWritesItAtTheVolume) {
  Bytes served = wav16(SAMPLES);
  fake::FakeClip clip;
  // The address must end in the name passed to serve_media, or the download finds no file.
  clip.media["wav"] = std::string(fake::MEDIA_PREFIX) + "clip-1.wav";
  h.fake.studio().serve_media("clip-1.wav", std::string(served.begin(), served.end()));
  h.fake.studio().add_clip("clip-1", clip);
  auto path = write_take_into_project(job(-6.0f), h.ctx);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, audio / "Bass - warm - Take 1.wav");
  // Comparing with apply_wav_gain on the served bytes covers the whole file, header included, not
  // just the samples.
  auto expected = apply_wav_gain(served, -6.0f);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(test::read_file(*path), std::string(expected->begin(), expected->end()));
  EXPECT_EQ(test::read_file(original_take_path("clip-1", h.env)),
            std::string(served.begin(), served.end()));
}

TEST_F(SaveTakeTest, FailedDownloadIsTheJobsErrorAndNothingIsWritten) {
  // No clip was added to the fake studio, so the job ends at the address request.
  auto path = write_take_into_project(job(0.0f), h.ctx);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), "No such audio.");  // the service's own message for an unknown clip
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_FALSE(fs::exists(original_take_path("clip-1", h.env)));
}

}  // namespace
}  // namespace quenlo
