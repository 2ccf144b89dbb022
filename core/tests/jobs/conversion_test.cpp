/*
 * Covers the end of an upload: reporting it as complete, then polling the conversion job until it
 * finishes, fails, is cancelled or takes too long. The first tests feed single replies to the
 * functions that pick the state, label, error text and progress. The rest run complete_upload and
 * wait_for_conversion against the fake service, with wait() tying together the session, context,
 * cancel flag and progress callback. Time is a fake clock moved by the sleeper, so the expected
 * pauses and progress texts are exact.
 */
#include "jobs/conversion.h"

#include <gtest/gtest.h>

#include <optional>

#include "cancelling_sleeper.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::Fault;
using fake::json_reply;
using fake::Reply;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ServiceHarness;

// Both paths end in the job id that the tests pass as "job-1"; a different id would miss the
// scripted replies.
constexpr const char* kStatusPath = "/api/lyvo-link/conversion-status/job-1";
constexpr const char* kCompletePath = "/api/lyvo-link/upload-complete/job-1";

json processing(const char* stage = "process_audio") {
  return {{"status", "processing"}, {"conversion_feedback", {{"stage", stage}}}};
}

// The receipt mixes a changed entry, a new one and the number 5, which the merge must leave out.
// There is no conversion_feedback, so progress for this reply shows the general label.
json complete() {
  return {{"status", "complete"},
          {"done", true},
          {"project_url", "/studio/p1"},
          {"studio_version_id", "v1"},
          {"audio_receipt", {{"clips", {{"aa", "new"}, {"bb", "x"}, {"cc", 5}}}}}};
}

// Moves the fake clock on by a fixed step at every pause.
class SteppingSleeper final : public Sleeper {
 public:
  SteppingSleeper(FakeClock& clock, std::chrono::nanoseconds step) : clock_(clock), step_(step) {}
  // Ignores the requested length, so a 2 s pause can take as long on the clock as a very slow poll
  // would.
  void sleep_for(std::chrono::nanoseconds) override { clock_.advance(step_); }

 private:
  FakeClock& clock_;
  std::chrono::nanoseconds step_;
};

class ConversionTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  SharedSession session = h.shared_session();
  std::atomic<bool> cancel{false};
  std::vector<ProgressReport> reports;
  // Kept in the fixture because wait() hands out its address. Its sleeper is a local of the test
  // and must exist before the context is built from it.
  std::optional<ApiContext> paused_by;  // the harness's context with a sleeper of the test's own

  // Holds pointers into the fixture, so it must not outlive the test. It is built anew for each
  // call and therefore picks up a paused_by set just before.
  ConversionWait wait() {
    return ConversionWait{&session, paused_by ? &*paused_by : &h.ctx, &cancel,
                          [this](std::string text, float fraction) {
                            reports.push_back({std::move(text), fraction});
                          }};
  }
  // Wraps each value in a 200 reply. The last one repeats, which lets one processing reply keep a
  // job running until a limit is reached.
  void script_status(const std::vector<json>& replies) {
    std::vector<Reply> out;
    for (const json& r : replies) out.push_back(json_reply(200, r));
    h.fake.script("GET", kStatusPath, out);
  }
  size_t polls() const { return h.fake.requests_to("GET", kStatusPath).size(); }
};

// The order matters when members disagree. A non-null error comes first, even false; then status
// "error" or a feedback status "failed"; then done, which must be the boolean true; then the plain
// status. So null error with done gives "complete", while a top-level "failed" matches none of
// these and counts as "processing".
TEST(ConversionState, TestedInOrder) {
  struct Case {
    const char* reply;
    const char* state;
  };
  const Case cases[] = {
      {R"({"error":{"message":"x"},"done":true})", "error"},
      {R"({"error":"x"})", "error"},
      {R"({"error":false})", "error"},
      {R"({"error":null,"done":true})", "complete"},
      {R"({"status":"error","done":true})", "error"},
      {R"({"conversion_feedback":{"status":"failed"},"done":true})", "error"},
      {R"({"status":"failed"})", "processing"},
      {R"({"done":true,"status":"pending"})", "complete"},
      {R"({"done":"true"})", "processing"},
      {R"({"done":1})", "processing"},
      {R"({"status":"pending"})", "pending"},
      {R"({"status":"complete"})", "complete"},
      {R"({"status":"processing"})", "processing"},
      {R"({"conversion_feedback":"failed"})", "processing"},
      {R"({})", "processing"},
      {R"([])", "processing"},
      {R"(null)", "processing"},
  };
  for (const Case& c : cases) EXPECT_EQ(conversion_state(json::parse(c.reply)), c.state) << c.reply;
}

// Stage names match exactly, including case. Unknown or empty ones share the general label, so a
// new stage from the service still shows something sensible.
TEST(ConversionState, StageLabels) {
  struct Case {
    const char* stage;
    const char* label;
  };
  const Case cases[] = {{"save_project", "Saving\u2026"},
                        {"read_project", "Reading your arrangement\u2026"},
                        {"process_audio", "Processing audio\u2026"},
                        {"convert_project", "Building the Studio project\u2026"},
                        {"download_archive", "Lyvo is receiving your project\u2026"},
                        {"", "Preparing your project\u2026"},
                        {"Process_Audio", "Preparing your project\u2026"},
                        {"upload", "Preparing your project\u2026"}};
  for (const Case& c : cases) EXPECT_EQ(stage_label(c.stage), c.label) << c.stage;
}

// Only a string, or an object with a string under "message", yields text. Nullopt leaves the
// choice of wording to the caller, which falls back to CONVERSION_FAILED.
TEST(ConversionState, ErrorTexts) {
  struct Case {
    const char* error;
    std::optional<std::string> text;
  };
  const Case cases[] = {{R"("Broken file")", "Broken file"},
                        {R"({"message":"Bad audio","code":3})", "Bad audio"},
                        {R"({"message":7})", std::nullopt},
                        {R"({"detail":"x"})", std::nullopt},
                        {R"(["x"])", std::nullopt},
                        {R"(true)", std::nullopt},
                        {R"(null)", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(conversion_error_text(json::parse(c.error)), c.text) << c.error;
}

TEST(ConversionState, ProgressShowsTheStageAndTheTimeSoFar) {
  ProgressReport r = conversion_progress(processing(), 12.5);
  EXPECT_EQ(r.text, "Processing audio\u2026 (12.5 s)");
  // Progress starts at 0.55 and gains 0.4 over 300 s, so 12.5 s gives about 0.567. It is capped at
  // 0.95: 420 s would come to 1.11.
  EXPECT_FLOAT_EQ(r.fraction, static_cast<float>(0.55 + 0.4 * 12.5 / 300));
  r = conversion_progress(json{{"conversion_feedback", {{"stage", 3}}}}, 0.2);
  EXPECT_EQ(r.text, "Preparing your project\u2026 (1 s)");
  EXPECT_FLOAT_EQ(r.fraction, static_cast<float>(0.55 + 0.4 * 0.2 / 300));
  r = conversion_progress(processing("convert_project"), 420);
  EXPECT_EQ(r.text, "Building the Studio project\u2026 (7 min)");
  EXPECT_FLOAT_EQ(r.fraction, 0.95f);
}

// Status and text must both fit: a 409 saying that the upload was already submitted means the work
// is done, but another 409 is an error, and so is a 500 with similar words.
TEST_F(ConversionTest, CompletionCountsAnUploadAlreadySubmittedAsDone) {
  struct Case {
    Reply reply;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {json_reply(200, json::object()), std::nullopt},
      {json_reply(200, nullptr), std::nullopt},
      {json_reply(409, {{"detail", "This upload has already been submitted."}}), std::nullopt},
      {json_reply(409, {{"detail", "Another upload is running."}}),
       "POST /api/lyvo-link/upload-complete/job-1 \u2192 HTTP 409: "
       "{\"detail\":\"Another upload is running.\"}"},
      {json_reply(500, {{"detail", "already been submitted"}}),
       "POST /api/lyvo-link/upload-complete/job-1 \u2192 HTTP 500: "
       "{\"detail\":\"already been submitted\"}"},
  };
  for (const Case& c : cases) {
    // The fake keeps requests across the loop, so without this the count of one would fail from
    // the second case on.
    h.fake.clear_requests();
    h.fake.script("POST", kCompletePath, {c.reply});
    auto done = complete_upload(session, "job-1", h.ctx);
    // Turns success into nullopt so that one comparison covers both outcomes.
    EXPECT_EQ(done.has_value() ? std::nullopt : std::optional(done.error()), c.error)
        << c.reply.body;
    auto sent = h.fake.requests_to("POST", kCompletePath);
    // Even the 500 is not retried, unlike the status requests, which are tried three times.
    ASSERT_EQ(sent.size(), 1u) << "sent once, never repeated";
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
  }
}

// A slash or question mark in an id must not change the route, so "../x" stays a single path
// segment. Both calls fail here; the test is about the path that was requested.
TEST_F(ConversionTest, JobIdsAreEncodedIntoThePath) {
  EXPECT_FALSE(complete_upload(session, "a/b?c d", h.ctx).has_value());
  EXPECT_EQ(h.fake.requests_to("POST", "/api/lyvo-link/upload-complete/a%2Fb%3Fc%20d").size(), 1u);
  EXPECT_FALSE(get_conversion_status(session, "../x", h.ctx).has_value());
  EXPECT_EQ(h.fake.requests_to("GET", "/api/lyvo-link/conversion-status/..%2Fx").size(), 1u);
}

TEST_F(ConversionTest, PollsEveryTwoSecondsUntilCompleteAndMergesTheReceipt) {
  script_status({processing("read_project"), processing(), complete()});
  auto result = wait_for_conversion("job-1", {{"aa", "old"}, {"kk", "kept"}}, wait());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->project_url, "/studio/p1");
  EXPECT_EQ(result->studio_version_id, "v1");
  // "aa" is overwritten, "bb" is added, "kk" survives because the reply does not mention it, and
  // "cc" is dropped because 5 is not text.
  std::map<std::string, std::string> want = {{"aa", "new"}, {"bb", "x"}, {"kk", "kept"}};
  EXPECT_EQ(result->receipt, want);
  EXPECT_EQ(polls(), 3u);
  EXPECT_EQ(h.sleeper.pauses(), (std::vector<milliseconds>(3, seconds(2))));
  // The finishing reply is reported too, which is why three polls give three reports. Each follows
  // a 2 s pause, hence 2, 4 and 6 s.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].text, "Reading your arrangement\u2026 (2 s)");
  EXPECT_EQ(reports[1].text, "Processing audio\u2026 (4 s)");
  EXPECT_EQ(reports[2].text, "Preparing your project\u2026 (6 s)");
  EXPECT_FLOAT_EQ(reports[2].fraction, static_cast<float>(0.55 + 0.4 * 6 / 300));
}

// Members of the wrong type do not spoil a completed job: the project link becomes nullopt, the
// missing version id becomes "", and a receipt whose "audio_receipt" is a list leaves the known
// entries alone.
TEST_F(ConversionTest, ACompletedReplyWithoutLinksOrReceiptKeepsWhatIsKnown) {
  script_status({{{"status", "complete"}, {"project_url", 5}, {"audio_receipt", {1}}}});
  auto result = wait_for_conversion("job-1", {{"aa", "old"}}, wait());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->project_url, std::nullopt);
  EXPECT_EQ(result->studio_version_id, "");
  EXPECT_EQ(result->receipt, (std::map<std::string, std::string>{{"aa", "old"}}));
}

TEST_F(ConversionTest, ABadGatewayCostsOnePollAndPollingGoesOn) {
  Reply bad = json_reply(502, {{"detail", "Bad gateway"}});
  // The service client asks three times before a poll counts as failed.
  h.fake.script("GET", kStatusPath, {bad, bad, bad, json_reply(200, complete())});
  auto result = wait_for_conversion("job-1", {}, wait());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(polls(), 4u);
  // A 2 s pause, then the client's 1 s and 2 s waits between its attempts, then the 2 s before the
  // poll that succeeds. The failed poll sends no progress, so there is one report.
  std::vector<milliseconds> want = {seconds(2), seconds(1), seconds(2), seconds(2)};
  EXPECT_EQ(h.sleeper.pauses(), want);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ConversionTest, NoAnswerCostsOnePollAndPollingGoesOn) {
  Reply drop = fake::fault_reply(Fault::DropConnection);
  // libcurl may quietly try a dropped reused connection once more, so enough drops that a
  // whole poll fails however many each attempt takes.
  std::vector<Reply> replies(6, drop);
  replies.push_back(json_reply(200, complete()));
  h.fake.script("GET", kStatusPath, replies);
  auto result = wait_for_conversion("job-1", {}, wait());
  ASSERT_TRUE(result.has_value()) << result.error();
  // Each failed poll is a 2 s pause and the client's two retries; then the poll that worked.
  auto pauses = h.sleeper.pauses();
  // Three pauses per failed poll plus one for the last poll always leave a remainder of 1. If each
  // attempt uses one drop, the six make two failed polls and 7 pauses; if each uses two, one
  // failed poll and 4 pauses.
  ASSERT_EQ(pauses.size() % 3, 1u);
  size_t failed_polls = pauses.size() / 3;
  EXPECT_GE(failed_polls, 1u);
  std::vector<milliseconds> want;
  for (size_t i = 0; i < failed_polls; ++i)
    want.insert(want.end(), {seconds(2), seconds(1), seconds(2)});
  want.push_back(seconds(2));
  EXPECT_EQ(pauses, want);
  EXPECT_EQ(reports.size(), 1u);
}

// A 404 is final, unlike a 502 or a lost connection: the wait ends after one poll and passes on
// the client's full error text.
TEST_F(ConversionTest, NotFoundEndsTheWaitWithItsMessage) {
  h.fake.script("GET", kStatusPath, {json_reply(404, {{"detail", "Conversion job not found."}})});
  auto result = wait_for_conversion("job-1", {}, wait());
  EXPECT_EQ(result, std::unexpected(
                        std::string("GET /api/lyvo-link/conversion-status/job-1 \u2192 HTTP 404: "
                                    "{\"detail\":\"Conversion job not found.\"}")));
  EXPECT_EQ(polls(), 1u);
}

// An error with readable text is shown as it is; a code without a message, a bare true or a failed
// status gives CONVERSION_FAILED.
TEST_F(ConversionTest, FailedConversionsEndWithTheirText) {
  struct Case {
    json reply;
    const char* error;
  };
  const Case cases[] = {
      {{{"conversion_feedback", {{"status", "failed"}}}}, CONVERSION_FAILED},
      {{{"status", "error"}}, CONVERSION_FAILED},
      {{{"error", {{"message", "The project has no tracks."}}}}, "The project has no tracks."},
      {{{"error", "Unsupported audio."}}, "Unsupported audio."},
      {{{"error", {{"code", 12}}}}, CONVERSION_FAILED},
      {{{"error", true}}, CONVERSION_FAILED},
  };
  for (const Case& c : cases) {
    script_status({c.reply});
    EXPECT_EQ(wait_for_conversion("job-1", {}, wait()), std::unexpected(std::string(c.error)))
        << c.reply.dump();
  }
  // A top-level status "failed" is not a failure: polling goes on.
  h.fake.clear_requests();
  script_status({{{"status", "failed"}}, complete()});
  EXPECT_TRUE(wait_for_conversion("job-1", {}, wait()).has_value());
  EXPECT_EQ(polls(), 2u);
}

TEST_F(ConversionTest, CancelIsSeenBeforeTheNextPoll) {
  cancel = true;
  EXPECT_EQ(wait_for_conversion("job-1", {}, wait()), std::unexpected(std::string("Cancelled")));
  EXPECT_EQ(polls(), 0u);
  // Cleared so that the sleeper can set it during the first pause, which tests a cancel arriving
  // in the middle of the wait.
  cancel = false;
  script_status({processing()});
  test::CancellingSleeper sleeper(h.clock, cancel, 1);
  paused_by.emplace(h.context_with(sleeper));
  EXPECT_EQ(wait_for_conversion("job-1", {}, wait()), std::unexpected(std::string("Cancelled")));
  EXPECT_EQ(polls(), 1u);  // the poll after the pause still went out; the next did not
}

// 900 polls at 2 s each make 1800 s, shown as 30 min. The uncapped progress would be 0.55 + 0.4 *
// 1800 / 300 = 2.95, so the cap holds to the end.
TEST_F(ConversionTest, GivesUpAfterNineHundredPolls) {
  script_status({processing()});
  auto result = wait_for_conversion("job-1", {}, wait());
  EXPECT_EQ(result, std::unexpected(std::string(CONVERSION_TOO_LONG)));
  EXPECT_EQ(polls(), 900u);
  EXPECT_EQ(reports.back().text, "Processing audio\u2026 (30 min)");
  EXPECT_FLOAT_EQ(reports.back().fraction, 0.95f);
}

TEST_F(ConversionTest, GivesUpAtTheDeadlineHoweverSlowThePolls) {
  script_status({processing()});
  // Each pause moves the clock ten minutes, so the sixth poll comes at 60 minutes. That is far
  // from 900 polls, so here the elapsed time ends the wait, not the count.
  SteppingSleeper slow(h.clock, std::chrono::minutes(10));
  paused_by.emplace(h.context_with(slow));
  EXPECT_EQ(wait_for_conversion("job-1", {}, wait()),
            std::unexpected(std::string(CONVERSION_TOO_LONG)));
  EXPECT_EQ(polls(), 6u);
}

}  // namespace
}  // namespace quenlo
