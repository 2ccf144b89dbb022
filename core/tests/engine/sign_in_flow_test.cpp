// Sign-in from the editor's command to the signed-in engine, against the fake service over TLS
// with a browser that follows the service's redirect to the loopback callback.
#include <gtest/gtest.h>

#include "auth/callback_server.h"
#include "chromium_browser.h"
#include "engine/commands.h"
#include "engine_fixture.h"
#include "fake_browser.h"
#include "fake_lyvo/fake_lyvo.h"
#include "joining_spawner.h"
#include "loopback_client.h"
#include "service_harness.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;

// The engine's opener: the fake browser, or another one a test puts in its place.
class BrowserSlot final : public Opener {
 public:
  explicit BrowserSlot(Opener& first) : target_(&first) {}
  void use(Opener& browser) { target_ = &browser; }
  std::expected<void, std::string> open(const std::string& address) override {
    return target_->open(address);
  }

 private:
  Opener* target_;
};

class SignInFlowTest : public ::testing::Test {
 protected:
  SignInFlowTest()
      : browser((world.tmp / "ca.pem").string()), opener(browser), engine(flow_deps()) {}
  ~SignInFlowTest() override {
    if (engine.sign_in_state) engine.sign_in_state->cancel->store(true);
    threads.join_all();
  }

  // Real threads and pauses (the callback server waits in real time) and the fake browser.
  EngineDeps flow_deps() {
    EngineDeps deps =
        world.deps_on(Seams{world.clock, system_sleeper(), world.env, threads, world.tools, opener,
                            system_socket_wait(), system_waiter()});
    deps.service = fake_service_config(fake, world.tmp / "ca.pem");
    deps.service.callback_port = free_loopback_port();
    return deps;
  }

  // Steps the engine (as its thread does) until the condition holds; false when it never does.
  bool step_until(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      engine_step(engine, std::nullopt);
      if (done()) return true;
      system_sleeper().sleep_for(5ms);
    }
    return false;
  }

  bool step_until_waiting_for_the_browser() {
    return step_until([&] {
      return engine.sign_in_state &&
             engine.sign_in_state->progress == "Waiting for sign-in in your browser\u2026";
    });
  }

  EngineWorld world;
  fake::FakeLyvo fake;
  FakeBrowser browser;
  BrowserSlot opener;
  JoiningSpawner threads;
  Engine engine;
};

TEST_F(SignInFlowTest, BrowserSignInEndsWithTheUserShownAndTheSessionSaved) {
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(engine.sign_in_state.has_value());
  ASSERT_TRUE(step_until([&] { return !engine.sign_in_state.has_value(); }));

  EXPECT_FALSE(engine.sign_in_error.has_value()) << *engine.sign_in_error;
  auto session = session_snapshot(engine);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->display_name, "Fake User");
  EXPECT_EQ(session->handle, "fakeuser");
  EXPECT_EQ(fake.verified_code_exchanges(), 1);

  auto stored = read_session_json(read_bytes(world.data() / ".session").value_or(""));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(*stored, *session);
  EXPECT_EQ(file_mode(world.data() / ".session"), 0600u);

  // The account refresh that follows brings the credits.
  EXPECT_TRUE(step_until([&] { return engine.credits.has_value(); }));
  EXPECT_EQ(engine.credits, 500);
}

TEST_F(SignInFlowTest, CancelWhileTheBrowserIsOpenLeavesNoError) {
  browser.stop_at_authorize_page(true);
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(step_until_waiting_for_the_browser());
  run_command(engine, EngineCommand::CANCEL_SIGN_IN);
  EXPECT_FALSE(engine.sign_in_state.has_value());
  threads.join_all();  // the sign-in and its server have ended
  engine_step(engine, std::nullopt);
  EXPECT_FALSE(engine.sign_in_error.has_value());
  EXPECT_FALSE(session_snapshot(engine).has_value());
  EXPECT_TRUE(port_is_free(engine.deps.service.callback_port));
}

// Cancel and press Sign in again at once: the first sign-in's late "cancelled" must not end the
// second one, whose server waits for the port the first one may still hold, and only then sends
// the browser.
TEST_F(SignInFlowTest, CancelAndSignInAgainAtOnceTheSecondSignInCompletes) {
  browser.stop_at_authorize_page(true);
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(step_until_waiting_for_the_browser());
  browser.finished_visits();  // the first browser tab stays on the service's page
  browser.stop_at_authorize_page(false);

  run_command(engine, EngineCommand::CANCEL_SIGN_IN);
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(engine.sign_in_state.has_value());
  const CancelFlag second = engine.sign_in_state->cancel;
  ASSERT_TRUE(step_until([&] { return !engine.sign_in_state.has_value(); }));

  EXPECT_FALSE(engine.sign_in_error.has_value()) << *engine.sign_in_error;
  auto session = session_snapshot(engine);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->handle, "fakeuser");
  EXPECT_FALSE(second->load());
  auto visits = browser.finished_visits();
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[1].callback_body, SIGNED_IN_PAGE) << visits[1].error;
  threads.join_all();
  EXPECT_TRUE(port_is_free(engine.deps.service.callback_port));
}

// The same with the browser the fault was first seen with, when it is installed: the first
// sign-in's tab stays on the service's page, and the user cancels and signs in again at once.
TEST_F(SignInFlowTest, WithARealBrowserCancelAndSignInAgainAtOnceTheSecondSignInCompletes) {
  if (!ChromiumBrowser::installed())
    GTEST_SKIP() << "headless Chromium (" << CHROMIUM_PATH
                 << ") is not installed: the sign-in with a real browser is not checked";
  ChromiumBrowser chromium(world.tmp / "chromium");
  opener.use(chromium);
  const std::string authorize = "/api/v2/external/oauth/authorize/";
  fake::Reply page = fake::text_reply(200, "<!doctype html><title>Sign in</title>");
  page.content_type = "text/html; charset=utf-8";
  fake.script("GET", authorize, {fake::text_reply(200, "reachable"), page});
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(step_until_waiting_for_the_browser());
  ASSERT_TRUE(fake.wait_for_requests("GET", authorize, 2));  // the tab shows the page
  fake.script("GET", authorize, {});  // from now on the service sends the browser back

  run_command(engine, EngineCommand::CANCEL_SIGN_IN);
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(step_until([&] { return !engine.sign_in_state.has_value(); }));
  EXPECT_FALSE(engine.sign_in_error.has_value()) << *engine.sign_in_error;
  auto session = session_snapshot(engine);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->handle, "fakeuser");
  EXPECT_EQ(fake.verified_code_exchanges(), 1);
}

TEST_F(SignInFlowTest, FailedSignInLeavesItsTextForTheEditor) {
  fake.set_authorize_decision({"server_error", std::nullopt, std::nullopt});
  run_command(engine, EngineCommand::SIGN_IN);
  ASSERT_TRUE(step_until([&] { return !engine.sign_in_state.has_value(); }));
  EXPECT_EQ(engine.sign_in_error, "Lyvo is busy right now. Try again in a moment.");
  EXPECT_FALSE(session_snapshot(engine).has_value());
}

}  // namespace
}  // namespace quenlo
