/*
 * Exercises the fetch of a take's audio for preview: the MP3 is tried first and the WAV only when
 * that fails. A result holds the file's bytes and a wave of 960 values, or an empty wave when the
 * bytes don't decode. Each test registers its clip with the fake studio before fetching, then
 * tells from request counts and log lines which way the fetch went.
 */
#include "jobs/take_audio_fetch.h"

#include <gtest/gtest.h>

#include "fixtures/tone_mp3.h"
#include "media_test_support.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::MediaOptions;
using nlohmann::json;
using test::ServiceHarness;

std::string tone_mp3() {
  // The length is passed because MP3 data can contain zero bytes, where a plain pointer
  // constructor would stop. sizeof gives the full length only while TONE_MP3 is an array.
  return std::string(reinterpret_cast<const char*>(fixtures::TONE_MP3), sizeof fixtures::TONE_MP3);
}

std::string small_wav() {
  Bytes data;
  // A rising ramp that restarts every 50 samples and peaks at 49 x 300 = 14700, which fits in 16
  // bits. The 800 samples take 1600 bytes.
  for (int i = 0; i < 800; ++i) testing::put_le(data, static_cast<uint64_t>((i % 50) * 300), 2);
  Bytes wav = testing::pcm_wav(1, 22050, 16, data);
  return std::string(wav.begin(), wav.end());
}

class TakeAudioFetchTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Needs h to be constructed first, so it must stay below it.
  SharedSession session = h.shared_session();

  // A clip whose download addresses point at the given files (absent formats are refused).
  void clip(const std::string& id,
            const std::map<std::string, std::pair<std::string, MediaOptions>>& files) {
    fake::FakeClip c;
    // With an empty map the clip exists but has no address in either format, which the tests use
    // for refusals.
    for (const auto& [format, file] : files) {
      std::string name = id + "." + format;
      h.fake.studio().serve_media(name, file.first, file.second);
      c.media[format] = std::string(fake::MEDIA_PREFIX) + name;
    }
    h.fake.studio().add_clip(id, c);
  }
  size_t media_gets(const std::string& name) const {
    return h.fake.requests_to("GET", "/media/" + name).size();
  }
  bool logged(const std::string& line) const {
    auto lines = h.log_messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(TakeAudioFetchTest, Mp3InSixPartsGivesBytesAndWave) {
  clip("c", {{"mp3", {tone_mp3(), {}}}});
  auto got = fetch_take_audio_bytes(session, "c", h.ctx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::string(got->audio->begin(), got->audio->end()), tone_mp3());
  EXPECT_EQ(got->wave.size(), 960u);
  EXPECT_EQ(media_gets("c.mp3"), 7u);  // the probe and six parts
  EXPECT_EQ(h.fake.requests_to("GET", "/api/studio/clip/c/download")[0].query, "format=mp3");
}

TEST_F(TakeAudioFetchTest, RangedMp3OfAtMost1024BytesIsFetchedAgainInOnePiece) {
  // Exactly 1024 bytes is the largest size still treated as empty. The WAV is there so that the
  // fallback has something to return.
  clip("small", {{"mp3", {std::string(1024, 'a'), {}}}, {"wav", {small_wav(), {}}}});
  auto got = fetch_take_audio_bytes(session, "small", h.ctx);
  ASSERT_TRUE(got.has_value());
  // The 1 is the probe that asks for the size, which makes ten requests in all.
  EXPECT_EQ(media_gets("small.mp3"), 1u + 6u + 3u);  // parts, then three one-piece tries
  EXPECT_TRUE(logged("preview small: The stream was empty.; trying the WAV"));
  EXPECT_EQ(std::string(got->audio->begin(), got->audio->end()), small_wav());
  EXPECT_EQ(got->wave.size(), 960u);
}

TEST_F(TakeAudioFetchTest, RangedMp3Of1025BytesIsUsedEvenWhenItDoesNotDecode) {
  // One byte over the limit. No WAV is registered, so a result can only have come from the MP3.
  clip("odd", {{"mp3", {std::string(1025, 'a'), {}}}});
  auto got = fetch_take_audio_bytes(session, "odd", h.ctx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->audio->size(), 1025u);
  // Bytes that don't decode still count as success; only the wave is missing.
  EXPECT_TRUE(got->wave.empty());
  EXPECT_EQ(media_gets("odd.mp3"), 7u);
}

TEST_F(TakeAudioFetchTest, HostWithoutRangesServesTheMp3InOnePiece) {
  // The false turns off range support, so the probe learns no size and no parts are requested.
  clip("c", {{"mp3", {tone_mp3(), {false, 0}}}});
  auto got = fetch_take_audio_bytes(session, "c", h.ctx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->wave.size(), 960u);
  EXPECT_TRUE(logged("mp3 parts: no size from the server; fetching in one piece"));
}

TEST_F(TakeAudioFetchTest, MissingMp3FallsBackToTheWav) {
  // Without an MP3 entry the address request itself is refused, so the fallback starts before any
  // media request.
  clip("w", {{"wav", {small_wav(), {}}}});
  auto got = fetch_take_audio_bytes(session, "w", h.ctx);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->wave.size(), 960u);
  EXPECT_TRUE(logged("preview w: No such audio.; trying the WAV"));
}

TEST_F(TakeAudioFetchTest, NeitherFormatGivesNothing) {
  clip("none", {});
  EXPECT_FALSE(fetch_take_audio_bytes(session, "none", h.ctx).has_value());
  EXPECT_TRUE(logged("preview none: No such audio.; trying the WAV"));
  // The refusal of the WAV is logged without the "trying the WAV" ending, as no format is left.
  EXPECT_TRUE(logged("preview none: No such audio."));
}

TEST_F(TakeAudioFetchTest, ThreadBodySendsExactlyOneEvent) {
  clip("good", {{"mp3", {tone_mp3(), {}}}});
  clip("none", {});
  auto [tx, rx] = make_worker_event_channel();
  // Both calls run on this thread, one after the other, so the events arrive in a fixed order:
  // success first, then failure.
  fetch_take_audio(tx, session, "good", h.ctx);
  fetch_take_audio(tx, session, "none", h.ctx);
  auto first = rx.try_receive();
  auto second = rx.try_receive();
  // A third event would mean that one of the calls sent more than one.
  EXPECT_FALSE(rx.try_receive().has_value());
  ASSERT_TRUE(first && second);
  auto* loaded = std::get_if<TakeAudioLoaded>(&*first);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->clip_id, "good");
  EXPECT_EQ(loaded->wave.size(), 960u);
  EXPECT_EQ(loaded->audio->size(), tone_mp3().size());
  auto* failed = std::get_if<TakeAudioFailed>(&*second);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->clip_id, "none");
}

}  // namespace
}  // namespace quenlo
