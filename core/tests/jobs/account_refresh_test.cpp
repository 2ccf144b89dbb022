/*
 * Exercises refresh_account against a scripted fake service and checks what it leaves behind: one
 * event on the worker channel, the shared session in memory, the stored session and the log. A
 * test first scripts the replies it cares about, then calls run() or loaded(), which do a whole
 * refresh on the test's own thread and read the event afterwards. Tests about a sign-out or a
 * second sign-in arriving midway call refresh_account themselves, on a thread or through a
 * callback, so that the session can change while a reply or a save is held up.
 */
#include "jobs/account_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "api/session_store.h"
#include "base/log.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::json_reply;
using fake::Reply;
using fake::text_reply;
using nlohmann::json;
using test::ServiceHarness;

class AccountRefreshTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Must stay declared after h: members are initialised in declaration order, and this initialiser
  // calls into the harness.
  SharedSession session = h.shared_session();

  // Runs one refresh and returns the one event it sent.
  WorkerEvent run() {
    // refresh_account sends its event before it returns, so try_receive is enough and the test
    // never has to wait. The second try_receive proves that nothing else was sent.
    auto [tx, rx] = make_worker_event_channel();
    refresh_account(tx, session, h.ctx);
    auto event = rx.try_receive();
    EXPECT_TRUE(event.has_value());
    EXPECT_FALSE(rx.try_receive().has_value()) << "exactly one event";
    // With no event the expectation above has already failed; SignedOut merely gives the caller a
    // valid value instead of a read from an empty optional.
    return event ? std::move(*event) : WorkerEvent{SignedOut{}};
  }
  // Unwraps an AccountLoaded. Another kind of event fails the test, prints its variant index and
  // gives a default AccountInfo, so the caller's checks still run where std::get would throw.
  AccountInfo loaded() {
    WorkerEvent event = run();
    EXPECT_TRUE(std::holds_alternative<AccountLoaded>(event)) << event.index();
    auto* l = std::get_if<AccountLoaded>(&event);
    return l ? l->info : AccountInfo{};
  }
  void user_info(json body) { h.fake.set_user_info(std::move(body)); }
  // Filters by prefix so that lines logged by other code do not disturb comparisons with the exact
  // list.
  std::vector<std::string> account_lines() const {
    std::vector<std::string> out;
    for (auto& line : h.log_messages())
      if (line.starts_with("account: ")) out.push_back(line);
    return out;
  }
};

TEST_F(AccountRefreshTest, LoadsCreditsModelsStudioAccessAndTheProfile) {
  AccountInfo info = loaded();
  EXPECT_EQ(info.credits, 500);
  EXPECT_EQ(info.create_cost, 10);
  ASSERT_EQ(info.models.size(), 1u);
  EXPECT_EQ(info.models[0], (ModelInfo{"stem-v1", "Stems", 10}));
  EXPECT_EQ(info.has_studio_access, true);

  // The dereference relies on somebody still being signed in: copy_session gives an empty optional
  // after a sign-out.
  Session s = *copy_session(*session);
  EXPECT_EQ(s.display_name, "Fake User");
  EXPECT_EQ(s.handle, "fakeuser");
  EXPECT_EQ(s.email, "fake@example.com");
  EXPECT_EQ(s.user_id, "user-1");
  EXPECT_EQ(s.avatar_url, "");
  EXPECT_EQ(s.access_token, "access-0");
  // Compares the stored session as a whole, so a profile that reached memory but was not saved
  // fails here.
  EXPECT_EQ(load_stored_session(h.ctx), s);
}

// One user-info answer and the credits it must give; nullopt means that no amount is known, which
// differs from 0. The name becomes part of the test's name, so it must be unique and use plain
// letters and digits.
struct CreditsCase {
  const char* name;
  json user_info;
  std::optional<int64_t> credits;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CreditsCase; without it a failing case would not be shown by its name.
void PrintTo(const CreditsCase& c, std::ostream* os) {
  *os << c.name;
}

class AccountCredits : public AccountRefreshTest,
                       public ::testing::WithParamInterface<CreditsCase> {};

// The amount must be an integer that fits int64_t: 40.0 and 1e3 are refused although their values
// are whole. Zero is unknown only when monthly_limit is zero too, so 0 of 500 stays 0, 0 without a
// limit stays 0, and -3 with a zero limit stays -3.
TEST_P(AccountCredits, FollowTheIntegerAndZeroRules) {
  user_info(GetParam().user_info);
  EXPECT_EQ(loaded().credits, GetParam().credits);
}

// 9223372036854775808 is 2^63, one more than int64_t can hold. The JSON parser keeps it as an
// unsigned integer, so a test for "is an integer" alone would let it through and the conversion
// would change its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountCredits,
    ::testing::Values(
        CreditsCase{"BothZero", json::parse(R"({"total_credits_remaining":0,"monthly_limit":0})"),
                    std::nullopt},
        CreditsCase{"ZeroOfFiveHundred",
                    json::parse(R"({"total_credits_remaining":0,"monthly_limit":500})"), 0},
        CreditsCase{"NoMonthlyLimit", json::parse(R"({"total_credits_remaining":40})"), 40},
        CreditsCase{"ZeroWithoutLimit", json::parse(R"({"total_credits_remaining":0})"), 0},
        CreditsCase{"WrittenWithAFraction", json::parse(R"({"total_credits_remaining":40.0})"),
                    std::nullopt},
        CreditsCase{"WrittenWithAnExponent", json::parse(R"({"total_credits_remaining":1e3})"),
                    std::nullopt},
        CreditsCase{"AsText", json::parse(R"({"total_credits_remaining":"40"})"), std::nullopt},
        CreditsCase{"BeyondSixtyFourBits",
                    json::parse(R"({"total_credits_remaining":9223372036854775808})"),
                    std::nullopt},
        CreditsCase{"Negative", json::parse(R"({"total_credits_remaining":-3,"monthly_limit":0})"),
                    -3},
        CreditsCase{"NotAnObject", json::parse(R"([1,2])"), std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Of five entries two survive. The 7 is no object, one object has no key and one has a number as
// key. An empty key is still text, so the last entry stays, with its non-text name as "" and its
// cost of 1.5 as nullopt.
TEST_F(AccountRefreshTest, ModelsKeepOnlyObjectsWithATextKey) {
  user_info(json::parse(R"({"generate_stem_models":[
      {"key":"m1","name":"One","credit_cost":12},
      7,
      {"name":"no key"},
      {"key":5},
      {"key":"","name":3,"credit_cost":1.5}]})"));
  AccountInfo info = loaded();
  ASSERT_EQ(info.models.size(), 2u);
  EXPECT_EQ(info.models[0], (ModelInfo{"m1", "One", 12}));
  EXPECT_EQ(info.models[1], (ModelInfo{"", "", std::nullopt}));
}

TEST_F(AccountRefreshTest, ModelsThatAreNotAListGiveNone) {
  user_info(json::parse(R"({"generate_stem_models":{"key":"m1"}})"));
  EXPECT_TRUE(loaded().models.empty());
}

// The studio access call is optional: when it fails, the flag stays unset, the credits still
// arrive and no account line is logged. The one scripted 500 answers all three attempts, because
// the fake repeats its last reply.
TEST_F(AccountRefreshTest, FailedStudioAccessCallStillLoadsTheAccount) {
  h.fake.script("GET", fake::WAITLIST_PATH, {text_reply(500, "down")});
  AccountInfo info = loaded();
  EXPECT_FALSE(info.has_studio_access.has_value());
  EXPECT_EQ(info.credits, 500);
  EXPECT_EQ(h.fake.requests_to("GET", fake::WAITLIST_PATH).size(), 3u);
  EXPECT_TRUE(account_lines().empty());
}

// An answered call always settles the flag here: a missing member and the text "yes" both count as
// false, while a failed call leaves it unset.
TEST_F(AccountRefreshTest, StudioAccessWithoutTheMemberIsFalse) {
  h.fake.set_waitlist_status(json::object());
  EXPECT_EQ(loaded().has_studio_access, false);
  h.fake.set_waitlist_status(json{{"has_studio_access", "yes"}});
  EXPECT_EQ(loaded().has_studio_access, false);
}

// The 401 leads to a token refresh, and its refusal ends the sign-in: the slot is emptied and the
// event is SignedOut, not AccountError.
TEST_F(AccountRefreshTest, UserInfo401WithAFailingRefreshSignsOutQuietly) {
  h.fake.script("GET", fake::USER_INFO_PATH, {text_reply(401, "expired")});
  h.fake.script("POST", fake::TOKEN_PATH, {json_reply(400, {{"error", "invalid_grant"}})});
  WorkerEvent event = run();
  EXPECT_TRUE(std::holds_alternative<SignedOut>(event));
  EXPECT_TRUE(account_lines().empty());
  EXPECT_FALSE(copy_session(*session).has_value());
}

TEST_F(AccountRefreshTest, NobodySignedInIsSignedOut) {
  // An empty slot replaces the harness's session; the refresh must notice this before it sends a
  // request.
  session = make_shared_session();
  EXPECT_TRUE(std::holds_alternative<SignedOut>(run()));
  EXPECT_TRUE(h.fake.requests().empty());
}

// Unlike studio access, user info is required. Its failure gives an AccountError with wording for
// the user, while the log line keeps the method, path, status and body, and the studio access
// request is not sent at all.
TEST_F(AccountRefreshTest, UserInfoServerErrorsAreLoggedAndClassified) {
  h.fake.script("GET", fake::USER_INFO_PATH, {text_reply(500, "oops")});
  WorkerEvent event = run();
  auto* error = std::get_if<AccountError>(&event);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error, "Lyvo is having trouble right now. Try again in a moment.");
  EXPECT_EQ(account_lines(),
            std::vector<std::string>{"account: GET /api/v2/external/oauth/user-info → HTTP 500: "
                                     "oops After 3 attempts. Please try again."});
  EXPECT_TRUE(h.fake.requests_to("GET", fake::WAITLIST_PATH).empty());
}

// An answer counts as a profile only if display_name or handle is non-empty text. Otherwise even a
// usable email is ignored, and neither the session in memory nor the file is touched.
TEST_F(AccountRefreshTest, ProfileStaysWhenTheAnswerNamesNobody) {
  Session before = *copy_session(*session);
  for (json body : {json::parse(R"({"email":"new@example.com"})"),
                    json::parse(R"({"display_name":"","handle":"","email":"new@example.com"})"),
                    json::parse(R"({"display_name":5,"handle":null})")}) {
    user_info(body);
    loaded();
    EXPECT_EQ(copy_session(*session), before) << body.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(h.dir / ".session"));
}

// The handle names somebody, so the profile is taken: it also fills in for the empty display name,
// and the number 42 becomes "" rather than "42". The scope, which the answer lacks, survives
// because the profile is merged into the session.
TEST_F(AccountRefreshTest, ProfileFieldsThatAreNotTextBecomeEmpty) {
  user_info(json::parse(
      R"({"handle":"neo","user_id":42,"display_name":"","email":null,"avatar_url":"a.png"})"));
  loaded();
  Session s = *copy_session(*session);
  EXPECT_EQ(s.handle, "neo");
  EXPECT_EQ(s.display_name, "neo");
  EXPECT_EQ(s.user_id, "");
  EXPECT_EQ(s.email, "");
  EXPECT_EQ(s.avatar_url, "a.png");
  EXPECT_EQ(s.scope, "profile:read");
}

// The profile is saved while the session lock is held, so a stuck Keychain tool must not
// hold up everyone who needs the session: it is stopped and the file takes the session.
TEST_F(AccountRefreshTest, StuckKeychainToolDoesNotStopTheRefresh) {
  test::SecurityStub stub(h.dir / "bin");
  stub.set_hang();
  // Without this variable the data folder is derived from HOME, which the next line points into
  // the test's own folder.
  h.env.unset(DATA_DIR_VAR);
  h.env.set("HOME", (h.dir / "home").string());
  h.ctx.store.security_tool = stub.path();
  // Long enough for the stub's shell to count its call on a loaded machine before it is stopped.
  h.ctx.store.tool_timeout = std::chrono::milliseconds(1000);
  AccountInfo info = loaded();
  EXPECT_EQ(info.credits, 500);
  EXPECT_EQ(stub.calls(), 1);
  auto file =
      h.dir / "home" / "Library" / "Application Support" / "Lyvo Cubase Quenlo" / ".session";
  EXPECT_EQ(read_session_json(test::read_file(file)).value(), copy_session(*session).value());
}

// The profile is being saved when the user signs out. The refresh saves only while its own
// sign-in is the current one, checked and saved in one step under the session lock the sign-out
// takes first: the stored session stays deleted.
TEST_F(AccountRefreshTest, SignOutWhileTheProfileIsBeingSavedStaysASignOut) {
  test::BlockingKeychain keychain;
  auto stored_file = h.keep_sessions_with(keychain, *copy_session(*session));
  auto [tx, rx] = make_worker_event_channel();
  // The init-capture gives the callback its own copy of tx, which is a structured binding.
  ASSERT_TRUE(test::sign_out_while_saving(
      keychain, stored_file, [&, tx = tx] { refresh_account(tx, session, h.ctx); },
      [&] { clear_and_delete_session(*session, h.ctx); }));
  EXPECT_FALSE(copy_session(*session).has_value());
  EXPECT_FALSE(load_stored_session(h.ctx).has_value());
  // Its result names the sign-in that has ended, so the engine leaves a newer one alone.
  auto event = rx.try_receive();
  ASSERT_TRUE(event && std::holds_alternative<AccountLoaded>(*event));
  EXPECT_NE(std::get<AccountLoaded>(*event).session_generation, session_generation(*session));
}

// A profile answer that arrives after another sign-in took the slot is not written into it.
TEST_F(AccountRefreshTest, AProfileIsNeverWrittenIntoAnotherSignIn) {
  Reply held = json_reply(200, {{"handle", "old-user"}, {"display_name", "Old User"}});
  held.hold = true;
  h.fake.script("GET", fake::USER_INFO_PATH, {held});
  auto [tx, rx] = make_worker_event_channel();
  // Needs its own thread because refresh_account blocks until the held reply is released.
  std::thread refresh([&, tx = tx] { refresh_account(tx, session, h.ctx); });
  // Waits until the request is out, so the refresh has surely begun under the old sign-in.
  // Replacing the session earlier could let it start with the new one, and the test would prove
  // nothing.
  ASSERT_TRUE(h.fake.wait_for_requests("GET", fake::USER_INFO_PATH, 1));
  Session other = h.session();
  other.handle = "new-user";
  other.refresh_token = "someone-else";
  replace_session(*session, other);
  h.fake.release_held();
  refresh.join();
  EXPECT_EQ(copy_session(*session), other);
  EXPECT_FALSE(load_stored_session(h.ctx).has_value());
}

TEST_F(AccountRefreshTest, EveryEventNamesTheSignInItBelongsTo) {
  replace_session(*session, h.session());  // a sign-in of its own, not the slot's first
  const uint64_t generation = session_generation(*session);
  ASSERT_NE(generation, 0u);
  // Reads the generation from whichever of the three events came; any other kind gives nullopt and
  // so fails the comparison.
  auto of = [](const WorkerEvent& event) -> std::optional<uint64_t> {
    if (auto* e = std::get_if<AccountLoaded>(&event)) return e->session_generation;
    if (auto* e = std::get_if<AccountError>(&event)) return e->session_generation;
    if (auto* e = std::get_if<SignedOut>(&event)) return e->session_generation;
    return std::nullopt;
  };
  EXPECT_EQ(of(run()), generation);
  h.fake.script("GET", fake::USER_INFO_PATH, {text_reply(500, "oops")});
  EXPECT_EQ(of(run()), generation);
  // This case comes last because it ends the sign-in. The expected generation was read beforehand,
  // so SignedOut must name the sign-in that ended, not the state after it.
  h.fake.script("GET", fake::USER_INFO_PATH, {text_reply(401, "expired")});
  h.fake.script("POST", fake::TOKEN_PATH, {json_reply(400, {{"error", "invalid_grant"}})});
  EXPECT_EQ(of(run()), generation);
}

TEST_F(AccountRefreshTest, EventIsDroppedWhenTheEngineIsGone) {
  // The inner scope below takes over the receiver and destroys it at its closing brace, so the
  // channel is closed before the refresh starts. A value returned by send_worker_event is the sign
  // that an event was not delivered.
  auto [tx, rx] = make_worker_event_channel();
  { auto gone = std::move(rx); }
  refresh_account(tx, session, h.ctx);  // runs to its end; the event has nowhere to go
  EXPECT_EQ(h.fake.requests_to("GET", fake::USER_INFO_PATH).size(), 1u);
  EXPECT_TRUE(send_worker_event(tx, SignedOut{}).has_value());
}

}  // namespace
}  // namespace quenlo
