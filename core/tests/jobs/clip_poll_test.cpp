/*
 * Checks how poll_clip waits for one clip: what counts as finished or failed, which errors end the
 * wait, and how cancelling and the time limit cut it short. Each test scripts the clip replies and
 * then calls poll(), which passes the session's current generation, the cancel flag and a context
 * built on the chosen sleeper. Pauses only move a fake clock, so minutes of waiting run at once
 * and the list of pauses can be compared exactly.
 */
#include "jobs/clip_poll.h"

#include <gtest/gtest.h>

#include "cancelling_sleeper.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::json_reply;
using nlohmann::json;
using std::chrono::milliseconds;
using test::CancellingSleeper;
using test::ServiceHarness;

json clip(const std::string& id, const std::string& status, json metadata = json::object()) {
  return json{{"id", id}, {"status", status}, {"metadata", std::move(metadata)}};
}

class ClipPollTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  Sleeper* sleeper = &h.sleeper;  // the harness's, unless a test hands in its own
  SharedSession session = h.shared_session();
  std::atomic<bool> cancel{false};

  // The last reply repeats once the list is used up, so a single queued clip can answer a whole
  // run of polls.
  void answers(std::vector<fake::Reply> replies) {
    h.fake.script("GET", fake::CLIPS_PATH, std::move(replies));
  }
  std::expected<json, std::string> poll(const std::string& id = "c1") {
    return poll_clip(session, session_generation(*session), id, cancel, h.context_with(*sleeper));
  }
  size_t requests() const { return h.fake.requests_to("GET", fake::CLIPS_PATH).size(); }
};

// The one-second pause comes before the first request, so even a clip that is already complete
// costs one pause.
TEST_F(ClipPollTest, CompleteAtTheFirstRequestAfterOneSecond) {
  answers({json_reply(200, {{"clips", {clip("c1", "complete")}}})});
  auto got = poll();
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ((*got)["status"], "complete");
  EXPECT_EQ(h.sleeper.pauses(), (std::vector<milliseconds>{milliseconds(1000)}));
  auto sent = h.fake.requests_to("GET", fake::CLIPS_PATH);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "ids=c1");
}

// Three replies must not end the wait: another clip is complete while c1 is queued, "FAILED" in
// capitals is no known failure, and "clips" is not a list. Both a bare list and one under "clips"
// are read.
TEST_F(ClipPollTest, OnlyTheAskedClipDecides) {
  answers({json_reply(200, json::array({clip("other", "complete"), clip("c1", "queued")})),
           json_reply(200, json::array({clip("c1", "FAILED")})),
           json_reply(200, {{"clips", "none"}}),
           json_reply(200, json::array({clip("c1", "complete")}))});
  auto got = poll();
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ((*got)["id"], "c1");
  EXPECT_EQ(requests(), 4u);
}

// The service's message is used only if it is text inside a metadata object; a number, or metadata
// that is itself text, gives the general wording.
TEST_F(ClipPollTest, FailedClipsGiveTheirMessage) {
  answers(
      {json_reply(200, json::array({clip("c1", "failed", {{"error_message", "bad prompt"}})}))});
  EXPECT_EQ(poll().error(), "Generation failed: bad prompt");
  answers({json_reply(200, json::array({clip("c1", "error", {{"error_message", 5}})}))});
  EXPECT_EQ(poll().error(), "Generation failed: no take finished");
  answers(
      {json_reply(200, json::array({json{{"id", "c1"}, {"status", "error"}, {"metadata", "x"}}}))});
  EXPECT_EQ(poll().error(), "Generation failed: no take finished");
}

TEST_F(ClipPollTest, ClientErrorEndsAtOnceServerErrorDoesNot) {
  answers({json_reply(404, {{"detail", "gone"}})});
  auto got = poll();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find("HTTP 404"), std::string::npos) << got.error();
  EXPECT_EQ(requests(), 1u);
  // Forgets the 404 request, which would otherwise be counted below. There, three 503 replies use
  // up one poll's attempts and the next poll succeeds: four requests.
  h.fake.clear_requests();
  answers({json_reply(503, {}), json_reply(503, {}), json_reply(503, {}),
           json_reply(200, json::array({clip("c1", "complete")}))});
  EXPECT_TRUE(poll().has_value());
  EXPECT_EQ(requests(), 4u);
}

TEST_F(ClipPollTest, RateLimitQuietsTheAskingForSixtySeconds) {
  answers({json_reply(429, {}), json_reply(429, {}), json_reply(429, {}),
           json_reply(200, json::array({clip("c1", "complete")}))});
  ASSERT_TRUE(poll().has_value());
  EXPECT_EQ(requests(), 4u);
  // The first poll pauses 1 s, then 1 s and 2 s between its three attempts. The quiet minute
  // follows as sixty separate seconds, which lets a cancel be seen within it.
  std::vector<milliseconds> expected = {milliseconds(1000), milliseconds(1000), milliseconds(2000)};
  expected.insert(expected.end(), 60, milliseconds(1000));
  EXPECT_EQ(h.sleeper.pauses(), expected);
}

TEST_F(ClipPollTest, CancelIsSeenDuringARateLimitPause) {
  // Three pauses belong to the first poll, so the eighth is the fifth second of the quiet minute.
  // The count staying at 8 shows that the wait stops there.
  CancellingSleeper cancelling(h.clock, cancel, 8);
  sleeper = &cancelling;
  answers({json_reply(429, {})});
  EXPECT_EQ(poll().error(), "Cancelled");
  EXPECT_EQ(requests(), 3u);
  EXPECT_EQ(cancelling.count(), 8u);
}

TEST_F(ClipPollTest, CancelBeforeTheStartSendsNothing) {
  cancel = true;
  EXPECT_EQ(poll().error(), "Cancelled");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(ClipPollTest, GivesUpAfterThreeHundredSixtySeconds) {
  answers({json_reply(200, json::array({clip("c1", "queued")}))});
  EXPECT_EQ(poll().error(), "Take did not finish in time.");
  EXPECT_EQ(requests(), 361u);  // 360 s exactly still polls
}

// Unencoded, the & would start a second query parameter and the service would be asked for the
// clip "a".
TEST_F(ClipPollTest, ClipIdIsEncodedIntoTheQuery) {
  answers({json_reply(200, json::array({clip("a&b=c", "complete")}))});
  EXPECT_TRUE(poll("a&b=c").has_value());
  EXPECT_EQ(h.fake.requests_to("GET", fake::CLIPS_PATH)[0].query, "ids=a%26b%3Dc");
}

}  // namespace
}  // namespace quenlo
