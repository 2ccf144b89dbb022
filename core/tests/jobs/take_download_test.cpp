/*
 * Covers the two stages of a take download. resolve_download_url asks the service for an address
 * again and again until it is ready, refused or over a limit; download_take_wav then fetches that
 * address in ranged parts and falls back to a single request. The fake studio gives the scripted
 * answers in order, and the harness's sleeper records the pauses, so waiting is checked as a list
 * of durations.
 */
#include "jobs/take_download.h"

#include <gtest/gtest.h>

#include "media_test_support.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::MediaOptions;
using nlohmann::json;
using std::chrono::milliseconds;
using test::ServiceHarness;

// Converts to milliseconds so that the list compares directly with the recorded pauses.
std::vector<milliseconds> seconds(std::initializer_list<int> values) {
  std::vector<milliseconds> out;
  for (int v : values) out.push_back(milliseconds(v * 1000));
  return out;
}

std::string as_text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes small_wav() {
  Bytes data;
  // The values rise by 37 each time and never repeat (the last is 399 x 37 = 14763), so parts
  // joined in the wrong order would change the result.
  for (int i = 0; i < 400; ++i) testing::put_le(data, static_cast<uint64_t>(i * 37), 2);
  return testing::pcm_wav(2, 44100, 16, data);
}

class TakeDownloadTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Taken from h, which therefore has to be declared first.
  SharedSession session = h.shared_session();

  std::string ready(const std::string& url) const {
    return json({{"status", "ready"}, {"download_url", url}}).dump();
  }
  void answers(const std::string& clip, std::vector<json> list) {
    // Scripts the "wav" format, the one resolve asks for; the two must agree or the answers go
    // unused.
    h.fake.studio().script_download(clip, "wav", std::move(list));
  }
  std::expected<std::string, std::string> resolve(const std::string& clip) {
    return resolve_download_url(session, clip, "wav", h.ctx);
  }
  size_t address_requests(const std::string& clip) const {
    return h.fake.requests_to("GET", "/api/studio/clip/" + clip + "/download").size();
  }
  bool logged(const std::string& line) const {
    auto lines = h.log_messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

const json PROCESSING = {{"status", "processing"}};
const json RATE_LIMITED = {{"ok", false}, {"reason", "rate_limited"}};
const json INTERNAL = {{"ok", false}, {"reason", "internal_error"}};

TEST_F(TakeDownloadTest, AddressRequestCarriesTheFormatAndTheToken) {
  std::string url = h.fake.studio().serve_media("c1.wav", "x");
  // The address comes from serve_media because the resolver refuses hosts it doesn't know.
  answers("c1", {json{{"status", "ready"}, {"download_url", url}}});
  auto got = resolve("c1");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, url);
  auto sent = h.fake.requests_to("GET", "/api/studio/clip/c1/download");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "format=wav");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-0");
}

TEST_F(TakeDownloadTest, ClipIdIsEncodedIntoThePath) {
  // Left as they are, the slash would add a path segment and the question mark would start a
  // query. The clip doesn't exist, so the call fails; the path that was requested is what counts.
  auto got = resolve("a/b?c");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(h.fake.requests_to("GET", "/api/studio/clip/a%2Fb%3Fc/download").size(), 1u);
}

TEST_F(TakeDownloadTest, NinetyProcessingAnswersThenReadySucceed) {
  std::string url = h.fake.studio().serve_media("c.wav", "x");
  std::vector<json> list(90, PROCESSING);
  // Ninety waits are still allowed, so the answer to request 91 may be the address. No pause
  // follows it.
  list.push_back(json{{"status", "ready"}, {"download_url", url}});
  answers("c", list);
  auto got = resolve("c");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(h.sleeper.pauses(), std::vector<milliseconds>(90, milliseconds(2000)));  // 180 s
}

TEST_F(TakeDownloadTest, TheNinetyFirstProcessingAnswerFails) {
  // One more than the limit: the 91st answer ends the call instead of causing another pause.
  answers("c", std::vector<json>(91, PROCESSING));
  auto got = resolve("c");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Lyvo took too long to prepare the audio.");
  EXPECT_EQ(address_requests("c"), 91u);
}

TEST_F(TakeDownloadTest, FiveRateLimitedAnswersFailAfterFourWaits) {
  answers("c", std::vector<json>(5, RATE_LIMITED));
  auto got = resolve("c");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Lyvo is busy. Try again in a moment.");
  // The wait doubles each time, 15 s in total. The fifth answer fails at once, without a wait of
  // 16 s.
  EXPECT_EQ(h.sleeper.pauses(), seconds({1, 2, 4, 8}));
}

TEST_F(TakeDownloadTest, RateLimitAndInternalErrorCountSeparately) {
  std::string url = h.fake.studio().serve_media("c.wav", "x");
  answers("c", {RATE_LIMITED, INTERNAL, json{{"status", "ready"}, {"download_url", url}}});
  ASSERT_TRUE(resolve("c").has_value());
  // Each kind of failure starts its own series: 1 s for the first rate limit and 5 s for the first
  // internal error. This is checked before clip d runs, because the recorded pauses add up over
  // the whole test.
  EXPECT_EQ(h.sleeper.pauses(), seconds({1, 5}));
  // The third internal error in a row is the one that gives up.
  answers("d", {INTERNAL, INTERNAL, INTERNAL});
  auto got = resolve("d");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Lyvo couldn't prepare this take's audio.");
}

TEST_F(TakeDownloadTest, RefusalsAndOddAnswers) {
  struct Case {
    json answer;
    std::string error;
  };
  std::string foreign = "https://example.com/take.wav";
  std::string said_300, said_5000;
  // Each of these characters takes two bytes, so a cut at 300 bytes would leave only 150 of them;
  // the limit counts characters.
  for (int i = 0; i < 300; ++i) said_300 += "\u00e9";
  for (int i = 0; i < 5000; ++i) said_5000 += "\u00e9";
  // A message from the service is passed on even when it is empty or comes with a reason. With no
  // message and a reason that isn't text, a general sentence is used. An error status is reported
  // before its address is looked at. A ready answer needs an address, and both a foreign host and
  // the plain http address are refused.
  const std::vector<Case> cases = {
      {{{"ok", false}, {"message", ""}}, ""},
      {{{"ok", false}, {"message", said_300}}, said_300},
      // The refusal reaches the status line: a huge one is cut to its first 300 characters.
      {{{"ok", false}, {"message", said_5000}}, said_300},
      {{{"ok", false}, {"reason", "gone"}, {"message", "Deleted."}}, "Deleted."},
      {{{"ok", false}, {"reason", 5}}, "This take's audio isn't available."},
      {{{"status", "error"}, {"download_url", foreign}},
       "Lyvo couldn't prepare this take's audio."},
      {{{"status", "ready"}}, "Lyvo didn't send a download address."},
      {{{"status", "ready"}, {"download_url", foreign}},
       "The take's download address isn't one Lyvo uses."},
      {{{"download_url", "http://files.lyvo.ai/take.wav"}},
       "The take's download address isn't one Lyvo uses."},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new clip id for each case keeps its scripted answer apart from the others.
    std::string clip = "k" + std::to_string(n++);
    answers(clip, {c.answer});
    auto got = resolve(clip);
    // Stops here on an unexpected success, since error() may not be read from a result that holds
    // a value.
    ASSERT_FALSE(got.has_value()) << c.answer.dump();
    EXPECT_EQ(got.error(), c.error) << c.answer.dump();
  }
}

TEST_F(TakeDownloadTest, UnclearAnswersArePausedAndBounded) {
  // An array is valid JSON but has no fields to read, so it is neither an address nor a refusal.
  answers("c", std::vector<json>(40, json::array({1, 2})));
  auto got = resolve("c");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Lyvo didn't send a download address.");
  // The limit counts the answers that are followed by a pause; the next one fails at once, hence
  // one more request than pauses.
  EXPECT_EQ(address_requests("c"), static_cast<size_t>(MAX_UNCLEAR_ANSWERS) + 1);
  EXPECT_EQ(h.sleeper.pauses(), std::vector<milliseconds>(MAX_UNCLEAR_ANSWERS, milliseconds(2000)));
}

TEST_F(TakeDownloadTest, AddressRequestErrorEndsWithItsMessage) {
  // Scripts the raw HTTP reply, because this failure is a status code and not a refusal inside a
  // normal answer.
  h.fake.script("GET", "/api/studio/clip/c/download",
                {fake::json_reply(404, {{"detail", "nope"}})});
  auto got = resolve("c");
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find("HTTP 404"), std::string::npos) << got.error();
}

TEST_F(TakeDownloadTest, WavComesInEightRangedParts) {
  Bytes wav = small_wav();
  fake::FakeClip clip;
  clip.media["wav"] = std::string(fake::MEDIA_PREFIX) + "t1.wav";
  h.fake.studio().add_clip("t1", clip);
  h.fake.studio().serve_media("t1.wav", as_text(wav));
  auto got = download_take_wav(session, "t1", h.ctx);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, wav);
  // One probe for the size and eight parts. The equality above shows that they were joined in
  // order.
  EXPECT_EQ(h.fake.requests_to("GET", "/media/t1.wav").size(), 9u);
}

TEST_F(TakeDownloadTest, HostWithoutRangesFallsBackToOnePiece) {
  Bytes wav = small_wav();
  std::string url = h.fake.studio().serve_media("t2.wav", as_text(wav), MediaOptions{false, 0});
  answers("t2", {json{{"status", "ready"}, {"download_url", url}}});
  auto got = download_take_wav(session, "t2", h.ctx);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, wav);
  EXPECT_TRUE(logged("wav parts: no size from the server; fetching in one piece"));
  auto sent = h.fake.requests_to("GET", "/media/t2.wav");
  // The probe, then the whole file. The second request must not ask for a range, since this host
  // doesn't serve them.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1].has_header("Range"));
}

TEST_F(TakeDownloadTest, BodyThatIsNoWavFailsAfterTheOnePieceTry) {
  // The host supports ranges, so all eight parts arrive; it is the joined content that is
  // rejected, and that leads to one more try in a single piece.
  std::string url = h.fake.studio().serve_media("t3.wav", std::string(300, 'z'));
  answers("t3", {json{{"status", "ready"}, {"download_url", url}}});
  auto got = download_take_wav(session, "t3", h.ctx);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "The take from Lyvo isn't a WAV file.");
  EXPECT_TRUE(logged("wav parts: not a WAV, fetching in one piece"));
  EXPECT_EQ(h.fake.requests_to("GET", "/media/t3.wav").size(), 10u);  // probe, 8 parts, one piece
}

}  // namespace
}  // namespace quenlo
