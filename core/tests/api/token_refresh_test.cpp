/*
 * Checks when a sign-in is renewed, what is kept from the answer, and when a failed renewal ends
 * the session. The refresh tests put a session with a chosen time left into a shared slot, script
 * the fake service's token answers and call access_token_for_request, then look at the returned
 * token, the slot, the stored copy and the requests sent. A refusal ends the session at once,
 * while a passing fault keeps the old token as long as it is still valid. Further down, the token
 * request, the answer parser and the lifetime conversion are called directly.
 */
#include "api/token_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "api/answer_json.h"
#include "api/demo_session.h"
#include "api/session_store.h"
#include "base/log.h"
#include "base/wall_clock.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::json_reply;
using fake::Reply;
using fake::text_reply;
using nlohmann::json;
using std::chrono::milliseconds;
using test::ServiceHarness;

// In milliseconds, the unit in which shared_session takes the time left and Session keeps
// expires_at.
constexpr int64_t MINUTE = 60'000;

class TokenRefreshTest : public ::testing::Test {
 protected:
  ServiceHarness h;

  // Counts attempts, not refreshes: one refresh that is tried three times counts as three.
  size_t token_requests() const { return h.fake.requests_to("POST", fake::TOKEN_PATH).size(); }
  int64_t now() const { return wall_ms(h.clock); }
  // Counts refreshes, not attempts: a refresh leaves one such line whether it succeeds, fails or
  // needs several tries.
  size_t refresh_log_lines() const {
    auto lines = h.log_messages();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("lyvo: sign-in refreshed took ") != std::string::npos;
    }));
  }
  bool session_file_exists() const { return std::filesystem::exists(h.dir / ".session"); }
  // The fake goes on giving the last scripted reply, so a single 503 in the list answers all three
  // attempts of a refresh.
  void script_token(std::vector<Reply> replies) {
    h.fake.script("POST", fake::TOKEN_PATH, std::move(replies));
  }
};

TEST_F(TokenRefreshTest, TenMinutesLeftUsesTheStoredTokenWithoutARequest) {
  auto session = h.shared_session(10 * MINUTE);
  auto token = access_token_for_request(session, false, h.ctx);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(*token, "access-0");
  EXPECT_EQ(token_requests(), 0u);
}

// The limit is inclusive: with exactly 300000 ms left the stored token is still handed out. The
// next test takes one second off and gets a refresh.
TEST_F(TokenRefreshTest, ExactlyFiveMinutesLeftIsStillEnough) {
  auto session = h.shared_session(5 * MINUTE);
  EXPECT_EQ(access_token_for_request(session, false, h.ctx).value(), "access-0");
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(TokenRefreshTest, JustUnderFiveMinutesRefreshesSavesAndReplaces) {
  auto session = h.shared_session(5 * MINUTE - 1000);
  Session before = *copy_session(*session);
  auto token = access_token_for_request(session, false, h.ctx);
  ASSERT_TRUE(token.has_value()) << token.error().message;
  EXPECT_EQ(*token, "access-1");

  auto sent = h.fake.requests_to("POST", fake::TOKEN_PATH);
  ASSERT_EQ(sent.size(), 1u);
  // The refresh token in the form body is the whole proof of identity, so the old access token
  // must not travel along in an Authorization header.
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&client_id=lyvo-link&refresh_token=refresh-0");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(sent[0].has_header("Authorization"));

  Session after = *copy_session(*session);
  EXPECT_EQ(after.access_token, "access-1");
  EXPECT_EQ(after.refresh_token, "refresh-1");
  // The exact comparison needs a harness clock that stands still between the refresh and this
  // line.
  EXPECT_EQ(after.expires_at, now() + 3'600'000);
  EXPECT_EQ(after.scope, "profile:read create:upload studio:write create:generate create:read");
  // The token answer says nothing about the handle or the API address, so both must be carried
  // over from the old session.
  EXPECT_EQ(after.handle, before.handle);
  EXPECT_EQ(after.api_base, before.api_base);
  // The stored copy must match the slot. If it kept refresh-0, the next start would offer a
  // refresh token that has already been exchanged.
  EXPECT_EQ(load_stored_session(h.ctx), after);
  EXPECT_EQ(refresh_log_lines(), 1u);
}

// With an hour left the time check alone would return access-0, so access-1 shows that the force
// flag overrides it.
TEST_F(TokenRefreshTest, ForcedCallRefreshesEvenWithAnHourLeft) {
  auto session = h.shared_session(60 * MINUTE);
  EXPECT_EQ(access_token_for_request(session, true, h.ctx).value(), "access-1");
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(TokenRefreshTest, TwoThreadsNeedingARefreshSendOneRequest) {
  auto session = h.shared_session(2 * MINUTE);
  Reply held = json_reply(200, {{"access_token", "fresh"}, {"expires_in", 3600}});
  // The held reply keeps the first refresh open until release_held, which gives the second thread
  // a chance to arrive in the middle of it.
  held.hold = true;
  script_token({held});
  std::string first, second;
  std::thread a(
      [&] { first = access_token_for_request(session, false, h.ctx).value_or("failed"); });
  // The second thread may start only once the first one's request is out, otherwise either of them
  // could be the sender. Whether it then waits for the running refresh or comes after it and finds
  // an hour left, it gets the same token without a request of its own.
  ASSERT_TRUE(h.fake.wait_for_requests("POST", fake::TOKEN_PATH, 1));
  std::thread b(
      [&] { second = access_token_for_request(session, false, h.ctx).value_or("failed"); });
  h.fake.release_held();
  a.join();
  b.join();
  EXPECT_EQ(first, "fresh");
  EXPECT_EQ(second, "fresh");
  EXPECT_EQ(token_requests(), 1u);
}

// One token answer and the session it must lead to, starting from refresh-0 and the scope
// profile:read. Fields the answer leaves out are expected to keep those old values.
struct AnswerCase {
  const char* name;
  json answer;
  // Expected distance of expires_at from the current time, not from the old expiry.
  int64_t lifetime_ms;
  const char* refresh_token;
  const char* scope;
};

// GoogleTest finds this by argument type and prints the case's name on a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class TokenAnswer : public TokenRefreshTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(TokenAnswer, BuildsTheRenewedSession) {
  const AnswerCase& c = GetParam();
  auto session = h.shared_session(MINUTE);
  script_token({json_reply(200, c.answer)});
  // Stops here if the answer wasn't taken: a failed refresh would return the still valid access-0,
  // and the checks below would then describe the old session.
  ASSERT_EQ(access_token_for_request(session, false, h.ctx).value(), "new");
  Session s = *copy_session(*session);
  EXPECT_EQ(s.expires_at, now() + c.lifetime_ms);
  EXPECT_EQ(s.refresh_token, c.refresh_token);
  EXPECT_EQ(s.scope, c.scope);
}

// A missing or null lifetime counts as an hour, and fractions of a second survive: 0.5 becomes 500
// ms. An empty refresh token is treated as absent, because storing it would make the next refresh
// impossible, but an empty scope replaces the old one. Unknown fields such as x are ignored. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, TokenAnswer,
    ::testing::Values(
        AnswerCase{"HourWithoutRefreshToken",
                   {{"access_token", "new"}, {"expires_in", 3600}},
                   3'600'000,
                   "refresh-0",
                   "profile:read"},
        AnswerCase{"HalfASecond",
                   {{"access_token", "new"}, {"expires_in", 0.5}},
                   500,
                   "refresh-0",
                   "profile:read"},
        AnswerCase{"NoLifetime", {{"access_token", "new"}}, 3'600'000, "refresh-0", "profile:read"},
        AnswerCase{"EmptyRefreshTokenKeepsTheOldOneEmptyScopeIsTaken",
                   {{"access_token", "new"}, {"refresh_token", ""}, {"scope", ""}},
                   3'600'000,
                   "refresh-0",
                   ""},
        AnswerCase{"NullsCountAsAbsent",
                   {{"access_token", "new"},
                    {"refresh_token", nullptr},
                    {"scope", nullptr},
                    {"expires_in", nullptr}},
                   3'600'000,
                   "refresh-0",
                   "profile:read"},
        AnswerCase{"NewRefreshTokenAndScope",
                   {{"access_token", "new"},
                    {"refresh_token", "r2"},
                    {"scope", "s2"},
                    {"expires_in", 60},
                    {"x", {1}}},
                   60'000,
                   "r2",
                   "s2"}),
    [](const auto& p) { return std::string(p.param.name); });

// A 200 without a usable token counts as a failed refresh. Two minutes are left, so the old token
// is returned and the session stays as it was, including its expiry.
TEST_F(TokenRefreshTest, EmptyAccessTokenKeepsAValidOldToken) {
  auto session = h.shared_session(2 * MINUTE);
  Session before = *copy_session(*session);
  script_token({json_reply(200, {{"access_token", ""}})});
  EXPECT_EQ(access_token_for_request(session, false, h.ctx).value(), "access-0");
  EXPECT_EQ(copy_session(*session), before);
  EXPECT_EQ(refresh_log_lines(), 1u);
}

TEST_F(TokenRefreshTest, EmptyAccessTokenWithTheOldOneExpiredEndsTheSession) {
  auto session = h.shared_session(-1000);
  // Stored first, so that the missing file at the end proves a deletion.
  save_session(*copy_session(*session), h.ctx);
  script_token({json_reply(200, {{"access_token", ""}})});
  auto token = access_token_for_request(session, false, h.ctx);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().status, 401);
  EXPECT_EQ(token.error().message, "HTTP 401: session expired (No access token in refresh.)");
  EXPECT_FALSE(copy_session(*session).has_value());
  EXPECT_FALSE(session_file_exists());
}

// A 400 is the service's final word on the refresh token, so there is no second attempt and the
// four minutes left on the access token don't save the session.
TEST_F(TokenRefreshTest, RefusalEndsTheSessionAtOnceEvenWithTimeLeft) {
  auto session = h.shared_session(4 * MINUTE);
  save_session(*copy_session(*session), h.ctx);
  script_token({json_reply(400, {{"error", "invalid_grant"}})});
  auto token = access_token_for_request(session, false, h.ctx);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().status, 401);
  EXPECT_EQ(token.error().message,
            R"(HTTP 401: session expired (HTTP 400: {"error":"invalid_grant"}))");
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_FALSE(copy_session(*session).has_value());
  EXPECT_FALSE(session_file_exists());
}

// Two processes share the data folder and one stored sign-in. Once the other one has signed in
// anew or renewed the tokens, the service refuses this one's old refresh token: this process is
// signed out, but the other's stored sign-in stays for the next start.
TEST_F(TokenRefreshTest, RefusalLeavesAStoredSignInThatAnotherProcessRenewed) {
  struct Case {
    const char* name;
    bool renewed_elsewhere;  // else the stored copy still holds the refused refresh token
  };
  // The renewed case has to come first: it lives on the fake's own token answers, and the refusal
  // scripted for the other case would stay in force after it.
  for (const Case& c : {Case{"renewed elsewhere", true}, Case{"not renewed", false}}) {
    SCOPED_TRACE(c.name);
    auto ours = h.shared_session(MINUTE);
    save_session(*copy_session(*ours), h.ctx);
    if (c.renewed_elsewhere) {
      // Plays the other process: it starts from the same tokens, exchanges the refresh token and
      // stores the result. The refresh token in ours is then out of date, and the fake refuses it
      // without a script.
      auto other = h.shared_session(MINUTE);
      ASSERT_TRUE(access_token_for_request(other, false, h.ctx).has_value());
    } else {
      script_token({json_reply(400, {{"error", "invalid_grant"}})});
    }
    auto token = access_token_for_request(ours, false, h.ctx);
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().status, 401);
    EXPECT_FALSE(copy_session(*ours).has_value());
    auto stored = load_stored_session(h.ctx);
    // The stored copy is deleted only if it still holds the refresh token that was refused.
    EXPECT_EQ(stored.has_value(), c.renewed_elsewhere);
    if (stored) {
      EXPECT_EQ(stored->refresh_token, h.fake.refresh_token());
    }
  }
}

TEST_F(TokenRefreshTest, RefusalAlsoDeletesTheKeychainItem) {
  test::SecurityStub stub(h.dir / "bin");
  // Without the data folder variable the session is kept in the keychain, reached through the
  // stub. HOME points into the harness's folder so that the real home folder stays out of it.
  h.env.unset(DATA_DIR_VAR);
  h.env.set("HOME", (h.dir / "home").string());
  h.ctx.store.security_tool = stub.path();
  auto session = h.shared_session(MINUTE);
  script_token({json_reply(401, {{"error", "invalid_grant"}})});
  EXPECT_FALSE(access_token_for_request(session, false, h.ctx).has_value());
  // The stored item is read before it is deleted, to see whether another process has renewed it.
  // The stub counts its calls from 1.
  ASSERT_EQ(stub.calls(), 2);
  EXPECT_EQ(stub.argv(1).at(0), "find-generic-password");  // no other process's sign-in there
  EXPECT_EQ(stub.argv(2).at(0), "delete-generic-password");
}

// A 503 says nothing about the refresh token, so it is retried, and with four minutes left the old
// token remains usable.
TEST_F(TokenRefreshTest, ServerErrorsKeepAValidOldTokenAfterThreeAttempts) {
  auto session = h.shared_session(4 * MINUTE);
  Session before = *copy_session(*session);
  script_token({text_reply(503, "busy")});
  EXPECT_EQ(access_token_for_request(session, false, h.ctx).value(), "access-0");
  EXPECT_EQ(token_requests(), 3u);
  EXPECT_EQ(copy_session(*session), before);
  EXPECT_EQ(refresh_log_lines(), 1u);
  auto pauses = h.sleeper.pauses();
  // Three attempts have two pauses between them. The base doubles from 500 to 1000 ms and a random
  // part of up to 249 ms is added, hence the ranges.
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_GE(pauses[0], milliseconds(500));
  EXPECT_LE(pauses[0], milliseconds(749));
  EXPECT_GE(pauses[1], milliseconds(1000));
  EXPECT_LE(pauses[1], milliseconds(1249));
}

TEST_F(TokenRefreshTest, ServerErrorsWithTheOldTokenExpiredEndTheSession) {
  // Zero time left already counts as expired, so after the failed attempts there is no token to
  // fall back on.
  auto session = h.shared_session(0);
  script_token({text_reply(503, "busy")});
  auto token = access_token_for_request(session, false, h.ctx);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().message, "HTTP 401: session expired (HTTP 503)");
  EXPECT_FALSE(copy_session(*session).has_value());
}

// The body outweighs the status: a 500 would be retried, but invalid_client can't be cured by
// trying again, so one request ends the session.
TEST_F(TokenRefreshTest, InvalidClientInAServerErrorEndsAtOnce) {
  auto session = h.shared_session(4 * MINUTE);
  script_token({text_reply(500, R"({"error":"invalid_client"})")});
  auto token = access_token_for_request(session, false, h.ctx);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().message, "HTTP 401: session expired (invalid_client)");
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_FALSE(copy_session(*session).has_value());
}

TEST_F(TokenRefreshTest, UnreachableEndpointKeepsAValidOldToken) {
  test::ClosedPort closed;
  h.ctx.config.api_base = closed.https_base();
  auto session = h.shared_session(4 * MINUTE);
  EXPECT_EQ(access_token_for_request(session, false, h.ctx).value(), "access-0");
  EXPECT_TRUE(copy_session(*session).has_value());
  // Two pauses mean three attempts: a connection that can't be made is treated like a 503.
  EXPECT_EQ(h.sleeper.pauses().size(), 2u);
}

TEST_F(TokenRefreshTest, NobodySignedIn) {
  // An empty slot, as after a sign-out.
  auto token = access_token_for_request(make_shared_session(), false, h.ctx);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().message, "HTTP 401: not signed in");
  EXPECT_EQ(token_requests(), 0u);
}

// A sign-out while the refresh is on its way must stay a sign-out.
TEST_F(TokenRefreshTest, SignOutDuringARefreshIsNotUndone) {
  auto session = h.shared_session(MINUTE);
  Reply held = json_reply(200, {{"access_token", "fresh"}});
  held.hold = true;
  script_token({held});
  std::expected<std::string, ApiError> token;
  std::thread worker([&] { token = access_token_for_request(session, false, h.ctx); });
  // The sign-out below must fall between the request and its answer. Without this wait it could
  // come first, and the call would end as not signed in.
  ASSERT_TRUE(h.fake.wait_for_requests("POST", fake::TOKEN_PATH, 1));
  replace_session(*session, std::nullopt);
  h.fake.release_held();
  worker.join();
  // The caller still gets the token it waited for, but nothing is put back into the slot or
  // stored.
  EXPECT_EQ(token.value_or("failed"), "fresh");
  EXPECT_FALSE(copy_session(*session).has_value());
  EXPECT_FALSE(session_file_exists());
}

// The renewed session is being saved when the user signs out. The save is checked and made under
// the session lock that the sign-out clears the slot with, so it lands before the sign-out's
// delete or not at all: the sign-out stays.
TEST_F(TokenRefreshTest, SignOutWhileTheRenewedSessionIsBeingSavedStaysASignOut) {
  test::BlockingKeychain keychain;
  auto session = h.shared_session(MINUTE);
  auto stored_file = h.keep_sessions_with(keychain, *copy_session(*session));
  std::expected<std::string, ApiError> token;
  ASSERT_TRUE(test::sign_out_while_saving(
      keychain, stored_file, [&] { token = access_token_for_request(session, false, h.ctx); },
      [&] { clear_and_delete_session(*session, h.ctx); }));
  EXPECT_EQ(token.value_or("failed"), "access-1");
  EXPECT_FALSE(copy_session(*session).has_value());
  EXPECT_FALSE(load_stored_session(h.ctx).has_value());
}

// A demo session never reaches the service: no token request, no refresh that fails for want of
// a refresh token, and so no end of the session that would delete the user's stored sign-in.
TEST_F(TokenRefreshTest, TheDemoSessionIsRefusedBeforeAnythingIsSent) {
  Session stored = h.session();
  save_session(stored, h.ctx);
  Session demo;
  demo.access_token = std::string(DEMO_ACCESS_TOKEN);
  // One expiry long past and one far in the future (2^62 - 1), each with and without force. The
  // refusal therefore can't depend on the time check.
  for (int64_t expires_at : {int64_t{0}, int64_t{4611686018427387903}}) {
    demo.expires_at = expires_at;
    auto session = make_shared_session(demo);
    for (bool force : {false, true}) {
      auto token = access_token_for_request(session, force, h.ctx);
      ASSERT_FALSE(token.has_value());
      // Status 0 because no HTTP exchange took place. A 401 would look like an expired session.
      EXPECT_EQ(token.error().status, 0);
      EXPECT_EQ(token.error().message, DEMO_NOT_SENT);
      EXPECT_EQ(copy_session(*session), demo);
    }
  }
  EXPECT_TRUE(h.fake.requests().empty());
  EXPECT_EQ(load_stored_session(h.ctx), stored);
}

TEST_F(TokenRefreshTest, TokenEndpointRedirectIsNotFollowed) {
  Reply moved = text_reply(302, "");
  moved.headers = {{"Location", "/elsewhere"}};
  script_token({moved});
  // The empty body of the 302 is read as if it were the answer, which gives the JSON error below.
  // Clients that follow a 302 usually turn the POST into a GET, so that is the request looked for.
  auto answer = post_token_request({{"grant_type", "refresh_token"}}, h.ctx);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Failed to read JSON: ")) << answer.error();
  EXPECT_TRUE(h.fake.requests_to("GET", "/elsewhere").empty());
}

TEST_F(TokenRefreshTest, AnAnswerBeyondTheSizeCapIsNotRead) {
  // Valid JSON that is two bytes over the cap, since blanks may follow the object. Only the size
  // can make it fail.
  script_token({text_reply(200, "{}" + std::string(ANSWER_MAX_BYTES, ' '))});
  auto answer = post_token_request({{"grant_type", "refresh_token"}}, h.ctx);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Failed to read JSON: more than 8388608 bytes");
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(TokenRefreshTest, ClientErrorTextHoldsTheFirst200Characters) {
  script_token({text_reply(403, std::string(150, 'a') + std::string(150, 'b'))});
  auto answer = post_token_request({{"a b", "c&d=é"}}, h.ctx);
  ASSERT_FALSE(answer.has_value());
  // Of the 300 characters the first 200 are kept: all 150 a's and 50 of the b's.
  EXPECT_EQ(answer.error(), "HTTP 403: " + std::string(150, 'a') + std::string(50, 'b'));
  // Names and values are both form encoded: the space becomes a plus, & and = are escaped so they
  // can't split the pair, and é becomes its two UTF-8 bytes.
  EXPECT_EQ(h.fake.requests_to("POST", fake::TOKEN_PATH).at(0).body, "a+b=c%26d%3D%C3%A9");
}

struct ReadCase {
  const char* body;
  bool ok;
};

// The strictness is for the fields the program uses: one of them given twice or with the wrong
// type spoils the answer, while the unknown field other may even repeat. Null is accepted as
// absent. The answer must be one object with nothing after it.
TEST(TokenResponseTest, ReadsStrictly) {
  std::vector<ReadCase> cases = {
      {R"({"access_token":"a","expires_in":3600,"other":[1,{"x":2}],"other":5})", true},
      {R"({"access_token":null})", true},
      {R"({"expires_in":1.5e2})", true},
      {R"({})", true},
      {R"({"access_token":"a","access_token":"b"})", false},
      {R"({"access_token":5})", false},
      {R"({"expires_in":"60"})", false},
      {R"({"scope":true})", false},
      {R"([1])", false},
      {R"({"access_token":"a"} x)", false},
      {"", false},
  };
  for (const ReadCase& c : cases)
    EXPECT_EQ(read_token_response(c.body).has_value(), c.ok) << c.body;
  EXPECT_EQ(read_token_response(R"({"expires_in":1.5e2})")->expires_in, 150.0);
}

// Both counts start at 1. In the second line two blanks, the quoted a, the colon and a blank fill
// columns 1 to 7, so the stray x is at 8.
TEST(TokenResponseTest, ParseErrorsNameLineAndColumn) {
  auto answer = read_token_response("{\n  \"a\": x}");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().ends_with(" at line 2 column 8")) << answer.error();
}

TEST(TokenLifetimeTest, TruncatesAndClamps) {
  EXPECT_EQ(token_lifetime_ms(std::nullopt), 3'600'000);
  EXPECT_EQ(token_lifetime_ms(0.5), 500);
  EXPECT_EQ(token_lifetime_ms(1.9999), 1999);
  EXPECT_EQ(token_lifetime_ms(-0.0019), -1);
  EXPECT_EQ(token_lifetime_ms(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(token_lifetime_ms(-1e300), std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace quenlo
