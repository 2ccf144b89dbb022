/*
 * Checks api_request against a fake HTTP service: what it sends, which failures it repeats, and
 * how answers and errors reach the caller. A test typically scripts replies for a method and path,
 * calls through the fixture, then compares the result with the requests the service recorded and
 * the pauses the sleeper recorded. GET is expected to be retried and to renew a rejected token,
 * while POST goes out once, so that work it may have started is not started again. Later tests
 * cover nested, oversized and cut-short answers, redirects, and ids placed in paths.
 */
#include "api/api_request.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>

#include "api/answer_json.h"
#include "api/endpoints.h"
#include "api/http_client.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::Fault;
using fake::json_reply;
using fake::Reply;
using fake::text_reply;
using nlohmann::json;
using std::chrono::milliseconds;
using test::ServiceHarness;

class ApiRequestTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Must stay below h: members are initialised in the order they are declared, and this
  // initialiser calls h.
  SharedSession session = h.shared_session();

  // Reads session and h.ctx anew at each call, so a test can change either one first, as the
  // closed-port and signed-out tests do.
  std::expected<json, ApiError> call(std::string_view method, std::string_view path,
                                     const std::optional<json>& body = std::nullopt) {
    return api_request(session, method, path, body, h.ctx);
  }
  size_t count(std::string_view method, std::string_view path) const {
    return h.fake.requests_to(method, path).size();
  }
  // Token refreshes go to the same fake service, so they can be counted beside the API calls.
  size_t token_requests() const { return count("POST", fake::TOKEN_PATH); }
};

TEST_F(ApiRequestTest, PathGoesToTheApiBaseWithTokenAndUserAgent) {
  h.fake.script("GET", "/api/studio/waitlist-status", {json_reply(200, {{"a", 1}})});
  auto result = call("GET", "/api/studio/waitlist-status");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result, json({{"a", 1}}));
  auto sent = h.fake.requests_to("GET", "/api/studio/waitlist-status");
  ASSERT_EQ(sent.size(), 1u);
  // The harness's session starts with access-0; a refresh replaces it with access-1, so the number
  // in the header tells which token was used.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-0");
  EXPECT_EQ(sent[0].header("User-Agent"), USER_AGENT);
  EXPECT_FALSE(sent[0].has_header("Content-Type"));
  EXPECT_TRUE(sent[0].body.empty());
  // The header check above compares against the constant itself and would follow a change to it;
  // the fixed length notices an edit that makes it longer or shorter.
  EXPECT_EQ(USER_AGENT.size(), 156u);
}

TEST_F(ApiRequestTest, BodyIsSentAsCompactJsonWithItsType) {
  h.fake.script("POST", "/api/x", {json_reply(200, {{"ok", true}})});
  // The keys are given out of order on purpose: the json type keeps object keys sorted, so "a"
  // comes first in the body. The "é" is expected as plain UTF-8, not as an escape.
  auto result = call("POST", "/api/x", json{{"b", 2}, {"a", "é"}});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto sent = h.fake.requests_to("POST", "/api/x");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"a":"é","b":2})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(ApiRequestTest, AbsoluteAddressOnTheApiOriginIsUsedUnchanged) {
  h.fake.script("GET", "/api/abs", {json_reply(200, {1, 2})});
  auto result = call("GET", h.fake.base_url() + "/api/abs?x=1");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto sent = h.fake.requests_to("GET", "/api/abs");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "x=1");
}

TEST_F(ApiRequestTest, TokenIsNeverSentToAnotherOrigin) {
  fake::FakeLyvo other;
  auto result = call("GET", other.base_url() + "/api/abs");
  ASSERT_FALSE(result.has_value());
  // Status 0 marks a call that ended without a usable HTTP answer. Both request lists must be
  // empty, so the address is refused before anything is sent, a token refresh included.
  EXPECT_EQ(result.error().status, 0);
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(h.fake.requests().empty());
}

TEST_F(ApiRequestTest, GetIsRetriedOn503AfterPausesOfOneAndTwoSeconds) {
  h.fake.script("GET", "/api/x",
                {json_reply(503, {}), json_reply(503, {}), json_reply(200, {{"n", 3}})});
  auto result = call("GET", "/api/x");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result, json({{"n", 3}}));
  EXPECT_EQ(count("GET", "/api/x"), 3u);
  // Three attempts make two pauses: the wait lies between attempts, and none follows the last one.
  EXPECT_EQ(h.sleeper.pauses(),
            (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
}

// One run of answers to a GET: the service gives statuses in order, attempts says how many of them
// must be used up, status is the one the error must carry, and suffix tells whether the message
// ends with the attempt count.
struct FinalCase {
  // Also the last part of the generated test's name, so it must be unique and hold only letters
  // and digits.
  const char* name;
  std::vector<int> statuses;
  size_t attempts;
  int status;
  bool suffix;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FinalCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const FinalCase& c, std::ostream* os) {
  *os << c.name;
}

class ApiRequestFinalStatus : public ApiRequestTest,
                              public ::testing::WithParamInterface<FinalCase> {};

TEST_P(ApiRequestFinalStatus, FailsWithTheLastStatusAndTheAttemptSuffixOnlyOnTheThird) {
  const FinalCase& c = GetParam();
  std::vector<Reply> replies;
  for (int status : c.statuses) replies.push_back(text_reply(status, "problem"));
  h.fake.script("GET", "/api/x", replies);
  auto result = call("GET", "/api/x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, c.status);
  EXPECT_EQ(count("GET", "/api/x"), c.attempts);
  // The suffix belongs to a failure that used up all three attempts. With 500 and then 404 the
  // call ends on the second attempt, so the message has none.
  std::string expected = "GET /api/x → HTTP " + std::to_string(c.status) + ": problem" +
                         (c.suffix ? " After 3 attempts. Please try again." : "");
  EXPECT_EQ(result.error().message, expected);
  EXPECT_EQ(result.error().body, "problem");
  EXPECT_EQ(h.sleeper.pauses().size(), c.attempts - 1);
}

// The rows show 408, 429, 500 and 503 being retried, while 403, 404 and 501 end the call at once.
// The 501 row matters because it keeps the rule from being widened to all of 5xx.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ApiRequestFinalStatus,
    ::testing::Values(FinalCase{"ThreeTimes503", {503, 503, 503}, 3, 503, true},
                      FinalCase{"NotFound", {404}, 1, 404, false},
                      FinalCase{"NotImplemented", {501}, 1, 501, false},
                      FinalCase{"ServerErrorThenNotFound", {500, 404}, 2, 404, false},
                      FinalCase{
                          "TimeoutThenRateLimitThenBadGateway", {408, 429, 502}, 3, 502, true},
                      FinalCase{"Forbidden", {403}, 1, 403, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ApiRequestTest, PostIsSentOnceWhateverTheStatus) {
  // A GET would be retried on this same 503, so the method alone makes the difference here.
  h.fake.script("POST", "/api/x", {text_reply(503, "busy")});
  auto result = call("POST", "/api/x", json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 503);
  EXPECT_EQ(result.error().message, "POST /api/x → HTTP 503: busy");
  EXPECT_EQ(count("POST", "/api/x"), 1u);
  EXPECT_TRUE(h.sleeper.pauses().empty());
}

// No answer at all, and a success whose body was cut short (its length promised more, then the
// connection closed): both are a failed transfer, never an empty answer, so a Create's POST that
// did start a run cannot read as "no clips".
const Fault NO_ANSWER[] = {Fault::DropConnection, Fault::CutBody};

TEST_F(ApiRequestTest, DroppedPostSaysItMayHaveReachedLyvo) {
  for (Fault fault : NO_ANSWER) {
    // Without this the second fault's count would include the request of the first.
    h.fake.clear_requests();
    h.fake.script("POST", "/api/x", {fake::fault_reply(fault)});
    auto result = call("POST", "/api/x", json::object());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 0);
    EXPECT_EQ(result.error().message,
              "Network request failed. Check your connection. The request may have reached Lyvo; "
              "it was not sent again.");
    EXPECT_EQ(result.error().body, "");
    EXPECT_EQ(count("POST", "/api/x"), 1u);  // it did reach the service
  }
}

TEST_F(ApiRequestTest, DroppedGetIsRetriedAndNamesTheAttempts) {
  for (Fault fault : NO_ANSWER) {
    h.fake.clear_requests();
    // The one scripted fault answers all three attempts.
    h.fake.script("GET", "/api/x", {fake::fault_reply(fault)});
    auto result = call("GET", "/api/x");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 0);
    // Only the start is compared, because the parenthesis holds the HTTP client's own description
    // of the failure.
    EXPECT_TRUE(result.error().message.starts_with(
        "Network request failed after 3 attempts. Check your connection. ("))
        << result.error().message;
    EXPECT_EQ(count("GET", "/api/x"), 3u);
  }
}

TEST_F(ApiRequestTest, UnreachableServiceGivesTheTransportTexts) {
  test::ClosedPort closed;
  // Points the calls at a port where nothing listens, so the connection itself fails and no
  // request is ever delivered.
  h.ctx.config.api_base = closed.https_base();
  auto post = call("POST", "/api/x", json::object());
  ASSERT_FALSE(post.has_value());
  EXPECT_EQ(post.error().status, 0);
  EXPECT_TRUE(post.error().message.starts_with("Network request failed. Check your connection."));

  // PUT is not retried either, but it gets the wording with the attempt count, which reads "1
  // attempts" for a single try.
  auto put = call("PUT", "/api/x", json::object());
  ASSERT_FALSE(put.has_value());
  const std::string prefix = "Network request failed after 1 attempts. Check your connection. (";
  EXPECT_TRUE(put.error().message.starts_with(prefix)) << put.error().message;
  EXPECT_TRUE(put.error().message.ends_with(")"));
  EXPECT_GT(put.error().message.size(), prefix.size() + 1);  // holds the client's description
  // Has to be checked before the GET below, whose retries add two pauses to the same list.
  EXPECT_TRUE(h.sleeper.pauses().empty());

  auto get = call("GET", "/api/x");
  ASSERT_FALSE(get.has_value());
  EXPECT_TRUE(get.error().message.starts_with("Network request failed after 3 attempts."))
      << get.error().message;
  EXPECT_EQ(h.sleeper.pauses(),
            (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
}

TEST_F(ApiRequestTest, GetAnswered401IsRepeatedOnceWithARefreshedToken) {
  h.fake.script("GET", "/api/x", {json_reply(401, {}), json_reply(200, {{"ok", true}})});
  auto result = call("GET", "/api/x");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto sent = h.fake.requests_to("GET", "/api/x");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-0");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(token_requests(), 1u);
  // The repeat after a refresh is not one of the timed retries, so it follows without a pause.
  EXPECT_TRUE(h.sleeper.pauses().empty());
  // The new token is stored in the shared session, so later calls start with it and need no
  // refresh of their own.
  EXPECT_EQ(copy_session(*session)->access_token, "access-1");
}

TEST_F(ApiRequestTest, SecondGet401IsFinal) {
  h.fake.script("GET", "/api/x", {text_reply(401, "no")});
  auto result = call("GET", "/api/x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 401);
  EXPECT_EQ(result.error().message, "GET /api/x → HTTP 401: no");
  // The single scripted 401 answers both requests. One refresh and one repeat are the limit;
  // otherwise a service that keeps answering 401 would be asked without end.
  EXPECT_EQ(count("GET", "/api/x"), 2u);
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(ApiRequestTest, Post401IsFinalWithoutRefresh) {
  h.fake.script("POST", "/api/x", {text_reply(401, "no")});
  auto result = call("POST", "/api/x", json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 401);
  // A refresh would only serve a second sending, which a POST does not get.
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(ApiRequestTest, MessageShowsThePathWithoutItsQuery) {
  h.fake.script("GET", "/api/clips", {text_reply(404, "gone")});
  auto result = call("GET", "/api/clips?ids=a,b&secret=1");
  ASSERT_FALSE(result.has_value());
  // Everything from the question mark on is left out, so ids and secrets in a query do not show up
  // in error texts.
  EXPECT_EQ(result.error().message, "GET /api/clips → HTTP 404: gone");
}

TEST_F(ApiRequestTest, MessageHoldsTheFirst300CharactersAndTheErrorTheWholeBody) {
  std::string body;
  // Each "é" takes two bytes in UTF-8, so a limit counted in bytes would stop after 150 of them,
  // and an odd one could split a character.
  for (int i = 0; i < 1000; ++i) body += "é";
  h.fake.script("GET", "/api/x", {text_reply(404, body)});
  auto result = call("GET", "/api/x");
  ASSERT_FALSE(result.has_value());
  std::string first300;
  for (int i = 0; i < 300; ++i) first300 += "é";
  EXPECT_EQ(result.error().message, "GET /api/x → HTTP 404: " + first300);
  EXPECT_EQ(result.error().body, body);
}

TEST_F(ApiRequestTest, SuccessBodiesThatAreNotOneJsonValueGiveNull) {
  struct Case {
    std::string body;
    json expected;
  };
  // Blanks and line ends after the value are accepted, but other text there makes the whole answer
  // null. The call still succeeds, so a caller has to check what kind of value it got.
  std::vector<Case> cases = {{"", nullptr},
                             {"not json", nullptr},
                             {"{\"a\":1} x", nullptr},
                             {"{\"a\":1}  \n\r\n\t ", json{{"a", 1}}},
                             {"[1,2]", json{1, 2}}};
  for (const Case& c : cases) {
    h.fake.script("GET", "/api/x", {text_reply(200, c.body)});
    auto result = call("GET", "/api/x");
    ASSERT_TRUE(result.has_value()) << c.body;
    EXPECT_EQ(*result, c.expected) << c.body;
  }
}

// An error answer cut short is still that error, with what arrived of its body.
TEST_F(ApiRequestTest, AnErrorAnswerCutShortKeepsItsStatus) {
  Reply cut_error = text_reply(404, "{\"error\": \"no such clip anywhere\"}");
  cut_error.fault = Fault::CutBody;
  h.fake.script("GET", "/api/y", {cut_error});
  auto failed = call("GET", "/api/y");
  ASSERT_FALSE(failed.has_value());
  // The same fault on a success gives status 0, since its content is lost; here the status alone
  // already says what went wrong.
  EXPECT_EQ(failed.error().status, 404);
}

// A depth of 3 gives "[[[]]]".
std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Nesting as deep as the records allow is read; deeper is an unreadable answer, so null.
TEST_F(ApiRequestTest, AnswersNestedDeeperThanTheRecordsGiveNull) {
  struct Case {
    size_t depth;
    bool read;
  };
  for (Case c : {Case{128, true}, Case{129, false}, Case{200'000, false}}) {
    // The enclosing object counts as one level, hence depth - 1: the case of 128 is one object
    // around 127 arrays. It also lets is_object tell an answer that was read from null.
    h.fake.script("GET", "/api/x", {text_reply(200, "{\"a\":" + nested_arrays(c.depth - 1) + "}")});
    auto result = call("GET", "/api/x");
    ASSERT_TRUE(result.has_value()) << c.depth;
    EXPECT_EQ(result->is_object(), c.read) << c.depth;
  }
}

// Workers of the host may have the 512 KiB stacks of the target system's secondary threads. A
// deep answer must not exhaust one: neither reading it nor anything done with it afterwards.
TEST_F(ApiRequestTest, ADeepAnswerCannotExhaustASmallWorkerStack) {
  h.fake.script("GET", "/api/x", {text_reply(200, nested_arrays(8'000))});
  // Starts as an error, so the check after the join fails if the thread never stored a result.
  std::expected<json, ApiError> result = std::unexpected(ApiError{});
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  using Self = std::remove_pointer_t<decltype(this)>;
  // A thread's start function takes a single pointer, so the fixture and the place for the result
  // travel together. Both are used by the thread until it is joined, so the join must come before
  // this scope ends.
  struct Run {
    Self* test;
    std::expected<json, ApiError>* out;
  } run{this, &result};
  pthread_t thread;
  // Must capture nothing: only then does the lambda convert to the plain function pointer that
  // pthread_create takes.
  auto body = [](void* arg) -> void* {
    auto* r = static_cast<Run*>(arg);
    *r->out = r->test->call("GET", "/api/x");
    // Copying a json value recurses into each nested level, so a deep value could use up the stack
    // here even if reading it had not.
    [[maybe_unused]] json copy = r->out->value_or(json());  // as a caller may
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // 8,000 levels are far beyond the 128 that are read, so the caller gets null and no deep value
  // is left to copy.
  EXPECT_TRUE(result->is_null());
}

// A success body larger than any real answer is not held in memory: it reads as unreadable.
TEST_F(ApiRequestTest, AnAnswerBeyondTheSizeCapGivesNull) {
  // A number padded with blanks: as large as wanted, and quick to read.
  auto padded = [](size_t size) { return "7" + std::string(size - 1, ' '); };
  struct Case {
    size_t size;
    bool read;
  };
  // The cap itself is still allowed. Blanks after a value are accepted, so between the two cases
  // only the one extra byte decides whether 7 or null comes back.
  for (Case c : {Case{ANSWER_MAX_BYTES, true}, Case{ANSWER_MAX_BYTES + 1, false}}) {
    h.fake.script("GET", "/api/x", {text_reply(200, padded(c.size))});
    auto result = call("GET", "/api/x");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, c.read ? json(7) : json(nullptr)) << c.size;
  }
}

TEST_F(ApiRequestTest, NobodySignedInFailsAtOnceWithoutSending) {
  // A new shared session holds no sign-in. The 401 expected below is made up locally, and the
  // empty request list shows that no token refresh was tried either.
  session = make_shared_session();
  auto result = call("GET", "/api/x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 401);
  EXPECT_EQ(result.error().message, "HTTP 401: not signed in");
  EXPECT_EQ(result.error().body, "not signed in");
  EXPECT_TRUE(h.fake.requests().empty());
}

TEST_F(ApiRequestTest, RedirectWithinTheApiOriginIsFollowedWithTheToken) {
  Reply moved = text_reply(302, "");
  // The target has no host, so it must be resolved against the address that was asked, which keeps
  // it on the API's origin.
  moved.headers = {{"Location", "/api/new?x=1"}};
  h.fake.script("GET", "/api/old", {moved});
  h.fake.script("GET", "/api/new", {json_reply(200, {{"here", true}})});
  auto result = call("GET", "/api/old");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result, json({{"here", true}}));
  auto sent = h.fake.requests_to("GET", "/api/new");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-0");
}

TEST_F(ApiRequestTest, RedirectToAnotherOriginIsRefused) {
  fake::FakeLyvo other;
  // A 307 asks the client to repeat the same method and body at the new address, so following it
  // would hand the POST to the other service.
  Reply away = text_reply(307, "");
  away.headers = {{"Location", other.base_url() + "/collect"}};
  h.fake.script("POST", "/api/x", {away});
  auto result = call("POST", "/api/x", json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 0);
  EXPECT_TRUE(other.requests().empty());
}

// An id from an answer stays one segment of the address it goes into, whatever it holds: the
// server sees the very path that was built, never one a step such as ".." made shorter.
TEST_F(ApiRequestTest, AnIdOfDotsOrSlashesStaysOneSegmentOfThePath) {
  struct Case {
    std::string id;
    std::string segment;  // as the server receives it
  };
  // Dots are encoded only when the id is exactly "." or "..", the two segments that act as path
  // steps; "..." and "a.." stay as they are. A percent sign becomes %25, so "%2e%2e" cannot turn
  // into dots when the server decodes it once.
  const Case cases[] = {
      {".", "%2E"},       {"..", "%2E%2E"},           {"...", "..."},          {"a..", "a.."},
      {"../x", "..%2Fx"}, {"a/../..", "a%2F..%2F.."}, {"%2e%2e", "%252e%252e"}};
  for (const Case& c : cases) {
    h.fake.clear_requests();
    // Covers both ways a path is made: by a function that takes the id, and by a fixed prefix with
    // the encoded id appended.
    const std::pair<std::string, std::string> paths[] = {
        {"GET", studio_project_path(c.id)},
        {"GET", clip_download_path(c.id, "wav")},
        {"GET", clip_midi_path(c.id)},
        {"POST", std::string(UPLOAD_COMPLETE_PATH) + percent_encode(c.id)},
        {"GET", std::string(CONVERSION_STATUS_PATH) + percent_encode(c.id)}};
    for (const auto& [method, path] : paths)
      (void)call(method, path,
                 method == "POST" ? std::optional<json>(json::object()) : std::nullopt);
    std::vector<std::string> seen;
    for (const auto& r : h.fake.requests()) seen.push_back(r.method + " " + r.path);
    // In the same order as paths. Retries of one path directly follow each other, which matters
    // because std::unique drops only neighbouring repeats.
    std::vector<std::string> expected = {
        "GET /api/studio/project/" + c.segment, "GET /api/studio/clip/" + c.segment + "/download",
        "GET /api/gen/" + c.segment + "/midi", "POST /api/lyvo-link/upload-complete/" + c.segment,
        "GET /api/lyvo-link/conversion-status/" + c.segment};
    // A GET the fake has no answer for is asked three times; each distinct path counts once.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, expected) << c.id;
  }
}

}  // namespace
}  // namespace quenlo
