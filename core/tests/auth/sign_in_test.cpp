/*
 * Runs the whole sign-in against a fake service and a fake browser, with a real callback server on
 * a loopback port. A test first sets up the service, the browser or the seams, then runs
 * run_sign_in in place, or on a thread when it must act during the wait. The events come back
 * through a channel and are gathered into an Outcome, which is checked along with the requests and
 * browser visits. The last two tests check the profile mapping and the error texts without a
 * sign-in.
 */
#include "auth/sign_in.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "api/form_encoding.h"
#include "api/url.h"
#include "base/wall_clock.h"
#include "fake_browser.h"
#include "fake_clock.h"
#include "fake_lyvo/fake_lyvo.h"
#include "jobs/worker_events.h"
#include "joining_spawner.h"
#include "loopback_client.h"
#include "map_env.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"
#include "service_harness.h"
#include "temp_dir.h"
#include "test_seams.h"

using namespace quenlo;
using namespace quenlo::test;
using namespace std::chrono_literals;

namespace {

const std::string AUTHORIZE = "/api/v2/external/oauth/authorize/";
const std::string TOKEN = "/api/v2/external/oauth/token/";
const std::string USER_INFO = "/api/v2/external/oauth/user-info";

std::optional<WorkerEvent> next_event(WorkerEventReceiver& rx) {
  return rx.try_receive();
}

// What one sign-in reported, in order.
struct Outcome {
  std::vector<std::string> progress;
  std::optional<Session> session;
  std::optional<std::string> error;
  // Counts successes and failures together; a sign-in that is over must have sent exactly one of
  // them.
  int finals = 0;
};

// Owns what the sign-in works with. A test changes config_, sleeper_ or spawner_in_use_ before it
// starts the sign-in, and whatever it points them to must live until the sign-in is over.
class SignInTest : public testing::Test {
 protected:
  SignInTest() : browser_((dir_ / "ca.pem").string()) {
    config_ = fake_service_config(fake_, dir_ / "ca.pem");
    config_.callback_port = free_loopback_port();
  }
  // The sign-in's context as the test has set it up so far.
  ApiContext api() {
    // The two pointers are followed at this call, so changing them later does not reach a sign-in
    // that already has its context. The clock is fake, but the socket waits are real.
    return ApiContext{Seams{clock_, *sleeper_, env_, *spawner_in_use_, tools_, browser_,
                            system_socket_wait(), system_waiter()},
                      config_, SessionStore{}};
  }
  // Cancels first, since a sign-in left waiting by a failed assertion would otherwise hold up the
  // join. The spawned threads are joined here too, while the members they use still exist.
  ~SignInTest() override {
    cancel_->store(true);
    if (thread_.joinable()) thread_.join();
    spawner_.join_all();
  }

  // Returns once the sign-in is over, so a test that has to step in during the wait needs
  // start_sign_in instead.
  Outcome sign_in() {
    run_sign_in(sign_in_sink(tx_, 1), cancel_, api());
    return collect();
  }
  // The context is built on the test's thread before the new one starts, so the two threads do not
  // share the fixture's pointers.
  void start_sign_in() {
    thread_ = std::thread(
        [this, context = api()] { run_sign_in(sign_in_sink(tx_, 1), cancel_, context); });
  }
  Outcome finish_sign_in() {
    thread_.join();
    return collect();
  }
  // Waits (on real time) until the sign-in says it waits for the browser.
  void wait_for_browser_step() {
    // At most 2000 pauses of 5 ms, about 10 s. Events taken here are recorded, not lost, so a
    // later collect still returns them.
    for (int i = 0; i < 2000 && !seen_waiting_; ++i) {
      while (auto e = next_event(rx_)) record(*e);
      if (!seen_waiting_) system_sleeper().sleep_for(5ms);
    }
    // A fatal failure here leaves only this function; the calling test goes on.
    ASSERT_TRUE(seen_waiting_);
  }

  // Takes the events that have arrived, without waiting for more, and adds them to outcome_. That
  // outcome grows over the whole test, so a second sign-in in the same test needs it reset first.
  Outcome collect() {
    while (auto e = next_event(rx_)) record(*e);
    return outcome_;
  }
  // Other kinds of event are ignored. Once seen_waiting_ is set it stays set, even if later
  // progress has another text.
  void record(const WorkerEvent& e) {
    if (auto* p = std::get_if<SignInProgress>(&e)) {
      outcome_.progress.push_back(p->text);
      seen_waiting_ = seen_waiting_ || p->text == WAITING_FOR_BROWSER_TEXT;
    } else if (auto* s = std::get_if<SignedIn>(&e)) {
      outcome_.session = s->session;
      ++outcome_.finals;
    } else if (auto* f = std::get_if<SignInFailed>(&e)) {
      outcome_.error = f->error;
      ++outcome_.finals;
    }
  }

  // Queues a single answer for the token endpoint, so it serves one exchange.
  void script_token(const nlohmann::json& body) {
    fake_.script("POST", TOKEN, {fake::json_reply(200, body)});
  }

  TempDir dir_;
  fake::FakeLyvo fake_;
  FakeBrowser browser_;
  FakeClock clock_;
  JoiningSpawner spawner_;
  MapEnv env_;
  RecordingToolRunner tools_;
  ServiceConfig config_;
  Sleeper* sleeper_ = &system_sleeper();  // real pauses unless a test hands in its own
  ThreadSpawner* spawner_in_use_ = &spawner_;
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::pair<WorkerEventSender, WorkerEventReceiver> channel_ = make_worker_event_channel();
  // Both references point into channel_, which must therefore be declared before them.
  WorkerEventSender& tx_ = channel_.first;
  WorkerEventReceiver& rx_ = channel_.second;
  std::thread thread_;
  Outcome outcome_;
  bool seen_waiting_ = false;
};

// Frees the blocked port when the callback server pauses before its second bind, 300 ms into
// that pause, as a cancelled sign-in's server does when it notices its cancel.
class PortReleasingSleeper final : public Sleeper {
 public:
  explicit PortReleasingSleeper(PortBlocker& blocker) : blocker_(blocker) {}
  // The thread uses blocker_ and released_, so it has to end before either of them goes.
  ~PortReleasingSleeper() override {
    if (releaser_.joinable()) releaser_.join();
  }
  void sleep_for(std::chrono::nanoseconds d) override {
    // The length of 750 ms tells the server's retry pause from the other sleeps that come through
    // here. The joinable check lets only the first such pause start the thread: assigning over a
    // running std::thread would end the program. With the release at 300 ms, 450 ms are left
    // before the second bind.
    if (d == 750ms && !releaser_.joinable())
      releaser_ = std::thread([this] {
        system_sleeper().sleep_for(300ms);
        blocker_.release();
        released_ = true;
      });
    system_sleeper().sleep_for(d);
  }
  bool released() const { return released_; }

 private:
  PortBlocker& blocker_;
  std::thread releaser_;
  // Atomic because the releasing thread writes it and the test reads it.
  std::atomic<bool> released_{false};
};

// Looks values up by name. Order is lost and the last of two equal names wins, so tests of order
// or count use form_decode_pairs directly.
std::map<std::string, std::string> decoded(std::string_view query) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : form_decode_pairs(query)) out[k] = v;
  return out;
}

}  // namespace

TEST_F(SignInTest, BrowserRoundTripSignsInWithVerifiedPkce) {
  // The request for the icon comes ahead of the callback and must not end the wait.
  browser_.ask_for_icon_first(true);
  Outcome out = sign_in();

  ASSERT_FALSE(out.error.has_value()) << *out.error;
  ASSERT_TRUE(out.session.has_value());
  EXPECT_EQ(out.progress, (std::vector<std::string>{"Opening browser\u2026",
                                                    "Waiting for sign-in in your browser\u2026",
                                                    "Finishing up\u2026"}));
  EXPECT_EQ(out.finals, 1);
  const Session& s = *out.session;
  EXPECT_EQ(s.access_token, "access-1");
  EXPECT_EQ(s.refresh_token, "refresh-1");
  // Real pauses do not move the fake clock, so the lifetime of one hour, 3'600'000 ms, can be
  // checked exactly.
  EXPECT_EQ(s.expires_at, wall_ms(clock_) + 3'600'000);
  EXPECT_EQ(s.api_base, fake_.base_url());
  EXPECT_EQ(s.scope, "profile:read create:upload studio:write create:generate create:read");
  EXPECT_EQ(s.display_name, "Fake User");
  EXPECT_EQ(s.handle, "fakeuser");
  EXPECT_EQ(s.user_id, "user-1");
  EXPECT_EQ(s.email, "fake@example.com");
  EXPECT_EQ(fake_.verified_code_exchanges(), 1);

  auto visits = browser_.finished_visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].authorize_status, 302);
  EXPECT_EQ(visits[0].callback_status, 200);
  EXPECT_EQ(visits[0].callback_body, SIGNED_IN_PAGE);
}

TEST_F(SignInTest, RequestsCarryWhatTheServiceExpects) {
  ASSERT_TRUE(sign_in().session.has_value());
  auto authorize = fake_.requests_to("GET", AUTHORIZE);
  ASSERT_EQ(authorize.size(), 2u);  // the reachability check, then the browser
  // The check asks for the page without a query. The fake answers that with 400, which is enough,
  // since any answer counts as reachable.
  EXPECT_EQ(authorize[0].query, "");
  EXPECT_FALSE(authorize[0].has_header("authorization"));

  // Kept as pairs here because the order and the number of the parameters matter.
  auto pairs = form_decode_pairs(authorize[1].query);
  ASSERT_EQ(pairs.size(), 7u);
  std::vector<std::string> names;
  for (auto& p : pairs) names.push_back(p.first);
  EXPECT_EQ(names, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope",
                                             "state", "code_challenge", "code_challenge_method"}));
  auto query = decoded(authorize[1].query);
  EXPECT_EQ(query["redirect_uri"], redirect_address(config_.callback_port));
  EXPECT_EQ(query["state"].size(), 32u);
  EXPECT_NE(authorize[1].query.find("&scope=profile%3Aread+create%3Aupload+"), std::string::npos);

  auto token = fake_.requests_to("POST", TOKEN);
  ASSERT_EQ(token.size(), 1u);
  // There is no access token yet at this point; the code and its verifier are what the exchange
  // rests on.
  EXPECT_FALSE(token[0].has_header("authorization"));
  EXPECT_EQ(token[0].header("content-type"), "application/x-www-form-urlencoded");
  auto body = form_decode_pairs(token[0].body);
  ASSERT_EQ(body.size(), 5u);
  EXPECT_EQ(body[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(body[1], (std::pair<std::string, std::string>{"client_id", "lyvo-link"}));
  EXPECT_EQ(body[2], (std::pair<std::string, std::string>{"code", "code-1"}));
  // OAuth requires the exchange to repeat the redirect address of the authorize request.
  EXPECT_EQ(body[3].second, redirect_address(config_.callback_port));
  EXPECT_EQ(body[4].first, "code_verifier");
  EXPECT_EQ(body[4].second.size(), 43u);

  auto info = fake_.requests_to("GET", USER_INFO);
  ASSERT_EQ(info.size(), 1u);
  // This token came with the answer to the exchange, so the profile can only be fetched after it.
  EXPECT_EQ(info[0].header("authorization"), "Bearer access-1");
}

// What the service sends back through the browser, and the text the user must get for it.
struct DeniedCase {
  const char* name;
  fake::AuthorizeDecision decision;
  std::string error;
};

class SignInDenied : public SignInTest, public testing::WithParamInterface<DeniedCase> {};

// An error callback ends the sign-in before any token request, and the browser is left with the
// expired page.
TEST_P(SignInDenied, CallbackErrorsBecomeTheirTexts) {
  fake_.set_authorize_decision(GetParam().decision);
  Outcome out = sign_in();
  EXPECT_EQ(out.error, GetParam().error);
  EXPECT_EQ(out.finals, 1);
  EXPECT_TRUE(fake_.requests_to("POST", TOKEN).empty());
  auto visits = browser_.finished_visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].callback_body, EXPIRED_PAGE);
}

// Both busy errors share one text. Other errors show their description, or the error code when
// there is none. The "+" in one description must come through encoding and decoding as a plus, not
// as a space.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInDenied,
    testing::Values(DeniedCase{"AccessDenied",
                               {"access_denied", "User said no", std::nullopt},
                               "Sign-in was cancelled."},
                    DeniedCase{"ServerError",
                               {"server_error", std::nullopt, std::nullopt},
                               "Lyvo is busy right now. Try again in a moment."},
                    DeniedCase{"TemporarilyUnavailable",
                               {"temporarily_unavailable", std::nullopt, std::nullopt},
                               "Lyvo is busy right now. Try again in a moment."},
                    DeniedCase{"OtherWithDescription",
                               {"invalid_scope", "Scope not allowed + more", std::nullopt},
                               "Sign-in didn't work: Scope not allowed + more"},
                    DeniedCase{"OtherWithoutDescription",
                               {"invalid_request", std::nullopt, std::nullopt},
                               "Sign-in didn't work: invalid_request"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SignInTest, WrongStateShowsTheExpiredPageAndTheWaitGoesOn) {
  // It has the right length but is not the state this sign-in made, so only comparing the value
  // can tell them apart.
  fake_.set_authorize_decision({"", std::nullopt, std::string("ffffffffffffffffffffffffffffffff")});
  start_sign_in();
  wait_for_browser_step();
  auto visits = browser_.finished_visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].callback_body, EXPIRED_PAGE);
  EXPECT_FALSE(collect().error.has_value());  // still waiting

  // Nothing else would end this wait: the fake clock stands still, so the time limit is not
  // reached.
  cancel_->store(true);
  Outcome out = finish_sign_in();
  EXPECT_EQ(out.error, "Sign-in was cancelled.");
  EXPECT_TRUE(fake_.requests_to("POST", TOKEN).empty());
}

TEST_F(SignInTest, CancelDuringTheWaitEndsItAndFreesThePort) {
  // The browser goes no further than this page, so no callback arrives and the sign-in keeps
  // waiting.
  browser_.stop_at_authorize_page(true);
  start_sign_in();
  wait_for_browser_step();
  cancel_->store(true);
  Outcome out = finish_sign_in();
  EXPECT_EQ(out.error, "Sign-in was cancelled.");
  EXPECT_EQ(out.finals, 1);
  // The callback server runs on a spawned thread, so the port is checked only after that thread
  // has ended.
  spawner_.join_all();
  EXPECT_TRUE(port_is_free(config_.callback_port));
}

TEST_F(SignInTest, TakenPortGivesThePortMessage) {
  browser_.stop_at_authorize_page(true);
  // Held until the test ends, so the server's second bind fails like its first.
  PortBlocker blocker(config_.callback_port);
  ASSERT_TRUE(blocker.holding());
  Outcome out = sign_in();
  EXPECT_EQ(out.error, fmt::format("Another app is using the sign-in port {}. Quit the original "
                                   "Lyvo Quenlo and try again.",
                                   config_.callback_port));
  EXPECT_TRUE(browser_.opened().empty());  // nothing listens, so the browser is not sent there
}

// A port still held for a moment (by the server of a sign-in just cancelled, say) is taken at
// the server's second bind, 750 ms later; the browser must not be sent before that, or it meets
// a refused connection.
TEST_F(SignInTest, PortFreedDuringTheServersRetryStillGetsTheBrowsersCallback) {
  PortBlocker blocker(config_.callback_port);
  ASSERT_TRUE(blocker.holding());
  // Declared after the blocker, so it is destroyed first and joins its thread while the blocker
  // still exists.
  PortReleasingSleeper sleeper(blocker);
  sleeper_ = &sleeper;
  Outcome out = sign_in();
  ASSERT_FALSE(out.error.has_value()) << *out.error;
  EXPECT_TRUE(out.session.has_value());
  // The release happens only during a 750 ms pause, so this shows that the server did find the
  // port taken and waited.
  EXPECT_TRUE(sleeper.released());
  auto visits = browser_.finished_visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].error, "");
  EXPECT_EQ(visits[0].callback_status, 200);
  EXPECT_EQ(visits[0].callback_body, SIGNED_IN_PAGE);
}

TEST_F(SignInTest, UnreachableServiceIsTriedThreeTimesThenGivesUp) {
  FakeSleeper sleeper(clock_);
  sleeper_ = &sleeper;
  ClosedPort nobody;
  config_.api_base = nobody.https_base();
  Outcome out = sign_in();
  EXPECT_EQ(out.error, "Can't reach Lyvo. Check your internet, then try again.");
  EXPECT_EQ(out.progress, std::vector<std::string>{"Opening browser\u2026"});
  // The pauses between the three tries add up to this; they pass on the fake clock, so the test
  // does not wait for them.
  EXPECT_EQ(sleeper.total_slept(), 1500ms);
  EXPECT_TRUE(browser_.opened().empty());
  EXPECT_TRUE(spawner_.names().empty());  // no callback server
}

TEST_F(SignInTest, ThreeDroppedConnectionsAreThreeTriesThenTheReachMessage) {
  FakeSleeper sleeper(clock_);
  sleeper_ = &sleeper;
  const auto drop = fake::fault_reply(fake::Fault::DropConnection);
  // The fourth answer would count as reachable, so one try too many would change both the error
  // and the number of requests.
  fake_.script("GET", AUTHORIZE, {drop, drop, drop, fake::text_reply(200, "too late")});
  Outcome out = sign_in();
  EXPECT_EQ(out.error, "Can't reach Lyvo. Check your internet, then try again.");
  EXPECT_EQ(fake_.requests_to("GET", AUTHORIZE).size(), 3u);
  EXPECT_EQ(sleeper.total_slept(), 1500ms);
  EXPECT_TRUE(browser_.opened().empty());
}

TEST_F(SignInTest, AnyAnswerCountsAsReachable) {
  FakeSleeper sleeper(clock_);
  sleeper_ = &sleeper;
  // The first try is dropped and the second gets a 500. An HTTP error is still an answer, so the
  // checking stops after two requests and the sign-in goes on to the browser.
  fake_.script("GET", AUTHORIZE,
               {fake::fault_reply(fake::Fault::DropConnection), fake::text_reply(500, "down")});
  browser_.refuse_with("no browser here");
  Outcome out = sign_in();
  EXPECT_EQ(out.error, "Couldn't open your browser: no browser here");
  EXPECT_EQ(fake_.requests_to("GET", AUTHORIZE).size(), 2u);
  // The refused attempt is counted as well, which shows that the sign-in got as far as the
  // browser.
  EXPECT_EQ(browser_.opened().size(), 1u);
}

TEST_F(SignInTest, FailedBrowserOpenFreesThePortForTheNextTry) {
  browser_.refuse_with("no browser here");
  Outcome first = sign_in();
  EXPECT_EQ(first.error, "Couldn't open your browser: no browser here");

  // An empty reason lets the browser work again. The outcome is cleared because the first error
  // would otherwise still stand in it. The second sign-in uses the same port, so it succeeds only
  // if the first one's server has let go by its second bind.
  browser_.refuse_with("");
  outcome_ = {};
  Outcome second = sign_in();
  ASSERT_FALSE(second.error.has_value()) << *second.error;
  EXPECT_TRUE(second.session.has_value());
}

TEST_F(SignInTest, CallbackServerThatCannotStartFailsTheSignIn) {
  // This spawner starts no thread. The server comes before the browser in the sign-in, so the
  // browser must stay unopened.
  RecordingSpawner refusing(RecordingSpawner::Mode::Refuse);
  spawner_in_use_ = &refusing;
  Outcome out = sign_in();
  ASSERT_TRUE(out.error.has_value());
  EXPECT_TRUE(out.error->starts_with("Couldn't start the sign-in: ")) << *out.error;
  EXPECT_TRUE(browser_.opened().empty());
}

// No error means that the sign-in must succeed; only then is lifetime_ms compared.
struct TokenCase {
  const char* name;
  nlohmann::json answer;
  std::optional<std::string> error;
  int64_t lifetime_ms = 0;
};

class SignInToken : public SignInTest, public testing::WithParamInterface<TokenCase> {};

TEST_P(SignInToken, AnswerIsCheckedInOrder) {
  script_token(GetParam().answer);
  Outcome out = sign_in();
  EXPECT_EQ(out.error, GetParam().error);
  if (!GetParam().error) {
    ASSERT_TRUE(out.session.has_value());
    EXPECT_EQ(out.session->expires_at, wall_ms(clock_) + GetParam().lifetime_ms);
    // The answers in the table carry no scope, and the session leaves it empty instead of filling
    // in the scopes that were asked for.
    EXPECT_EQ(out.session->scope, "");
  }
}

// The access token is checked first: the row with an empty one has no refresh token either, yet
// the access token is what the error names. An expiry of zero counts as none. The lifetime may be
// a fraction: 0.5 s gives 500 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInToken,
    testing::Values(TokenCase{"NoAccessToken",
                              {{"refresh_token", "r"}, {"expires_in", 60}},
                              "Lyvo didn't send an access token."},
                    TokenCase{"EmptyAccessToken",
                              {{"access_token", ""}, {"expires_in", 60}},
                              "Lyvo didn't send an access token."},
                    TokenCase{"NoRefreshToken",
                              {{"access_token", "a"}, {"expires_in", 60}},
                              "Lyvo didn't send a refresh token."},
                    TokenCase{"NoExpiry",
                              {{"access_token", "a"}, {"refresh_token", "r"}},
                              "Lyvo sent a token without an expiry."},
                    TokenCase{"ZeroExpiry",
                              {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 0}},
                              "Lyvo sent a token without an expiry."},
                    TokenCase{"HalfSecond",
                              {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 0.5}},
                              std::nullopt,
                              500}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SignInTest, RefusedCodeExchangePassesTheTokenErrorOn) {
  // The service's body is passed on unchanged after the status, not turned into a friendlier text.
  fake_.script("POST", TOKEN, {fake::text_reply(400, "{\"error\":\"invalid_grant\"}")});
  Outcome out = sign_in();
  EXPECT_EQ(out.error, "HTTP 400: {\"error\":\"invalid_grant\"}");
}

TEST_F(SignInTest, ProfileFailuresStillSignIn) {
  // The tokens are already there when the profile is fetched, so a failure costs only the profile
  // fields, which stay empty.
  fake_.script("GET", USER_INFO, {fake::text_reply(500, "oops")});
  Outcome failed = sign_in();
  ASSERT_TRUE(failed.session.has_value());
  EXPECT_EQ(failed.session->access_token, "access-1");
  EXPECT_EQ(failed.session->display_name, "");
  EXPECT_EQ(failed.session->user_id, "");

  fake_.script("GET", USER_INFO, {fake::text_reply(200, "not json")});
  outcome_ = {};
  Outcome garbled = sign_in();
  ASSERT_TRUE(garbled.session.has_value());
  EXPECT_EQ(garbled.session->handle, "");

  // Nested deeper than any record may be: refused whole, not read in part.
  std::string deep = std::string(129, '[') + std::string(129, ']');
  // The handle stands before the nested part, so a reader that kept what it had already read would
  // return "h". The object around the 129 arrays adds one more level.
  fake_.script("GET", USER_INFO, {fake::text_reply(200, "{\"handle\":\"h\",\"x\":" + deep + "}")});
  outcome_ = {};
  Outcome nested = sign_in();
  ASSERT_TRUE(nested.session.has_value());
  EXPECT_EQ(nested.session->handle, "");
}

TEST(UserInfo, TakesStringsOnlyAndFallsBackToTheHandle) {
  Session s;
  // An empty display name falls back to the handle. The email is a number here and is skipped, not
  // turned into text.
  apply_user_info({{"user_id", ""},
                   {"handle", "h"},
                   {"display_name", ""},
                   {"email", 5},
                   {"avatar_url", "https://a/p.png"},
                   {"extra", true}},
                  s);
  EXPECT_EQ(s.user_id, "");
  EXPECT_EQ(s.handle, "h");
  EXPECT_EQ(s.display_name, "h");
  EXPECT_EQ(s.email, "");
  EXPECT_EQ(s.avatar_url, "https://a/p.png");

  Session t;
  // A null and a number leave their fields empty, and a display name that is present needs no
  // handle.
  apply_user_info({{"display_name", "Ann"}, {"handle", nullptr}, {"user_id", 7}}, t);
  EXPECT_EQ(t.display_name, "Ann");
  EXPECT_EQ(t.handle, "");
  EXPECT_EQ(t.user_id, "");

  Session u;
  // JSON that is not an object must leave the session as it was.
  apply_user_info(nlohmann::json::array({1, 2}), u);
  EXPECT_EQ(u, Session{});
}

TEST(CallbackErrorText, EveryKind) {
  EXPECT_EQ(callback_error_text({CallbackErrorKind::TimedOut, {}}, 18923),
            "Sign-in timed out. Try again.");
  // Of the kinds checked here, only this one puts the port into its text.
  EXPECT_EQ(callback_error_text({CallbackErrorKind::PortUnavailable, {}}, 18923),
            "Another app is using the sign-in port 18923. Quit the original Lyvo Quenlo and try "
            "again.");
  EXPECT_EQ(callback_error_text({CallbackErrorKind::Other, "x"}, 18923), "Sign-in didn't work: x");
}
