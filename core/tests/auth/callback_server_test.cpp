#include "auth/callback_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "fake_clock.h"
#include "loopback_client.h"
#include "map_env.h"
#include "recording_opener.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"

using namespace quenlo;
using namespace quenlo::test;
using namespace std::chrono_literals;

namespace {

const std::string STATE = "00112233445566778899aabbccddeeff";

// Runs the server on its own thread and a free port; joins it when the test ends.
class ServerRun {
 public:
  ServerRun() : port_(free_loopback_port()) {}
  ~ServerRun() {
    cancel_->store(true);
    if (thread_.joinable()) thread_.join();
  }

  // The real clock and pauses unless a test hands in its own; on a fake clock the wait steps go
  // to the sleeper too (SleepingSocketWait).
  void start(Clock& clock = system_clock(), Sleeper& sleeper = system_sleeper(),
             SocketWait* socket_wait = nullptr) {
    auto [tx, rx] = make_one_shot<CallbackResult>();
    rx_.emplace(std::move(rx));
    auto [listening_tx, listening_rx] = make_one_shot<bool>();
    listening_.emplace(std::move(listening_rx));
    if (socket_wait == nullptr && &sleeper != &system_sleeper()) {
      own_wait_.emplace(sleeper);
      socket_wait = &*own_wait_;
    }
    Seams seams{clock,
                sleeper,
                env_,
                spawner_,
                tools_,
                opener_,
                socket_wait ? *socket_wait : system_socket_wait(),
                system_waiter()};
    thread_ = std::thread([tx = std::move(tx), listening_tx = std::move(listening_tx), seams,
                           port = port_, cancel = cancel_]() mutable {
      run_callback_server(std::move(tx), STATE, cancel, port, seams, std::move(listening_tx));
    });
  }

  // What the server said once its binds were over: true when it listens.
  std::optional<bool> listening() { return listening_->receive(); }

  std::optional<CallbackResult> result() {
    auto r = rx_->receive();
    thread_.join();
    return r;
  }

  // Lets the server find nobody waiting for it any more, as when its sign-in has ended.
  void drop_receiver() { rx_.reset(); }
  void join() { thread_.join(); }

  uint16_t port() const { return port_; }
  const CancelFlag& cancel() const { return cancel_; }

 private:
  uint16_t port_;
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  MapEnv env_;  // the server reads none of these four
  RecordingSpawner spawner_;
  RecordingToolRunner tools_;
  RecordingOpener opener_;
  std::optional<OneShotReceiver<CallbackResult>> rx_;
  std::optional<OneShotReceiver<bool>> listening_;
  std::optional<SleepingSocketWait> own_wait_;
  std::thread thread_;
};

ParsedAnswer get(const ServerRun& server, const std::string& target) {
  auto raw = http_get_raw(server.port(), target);
  EXPECT_TRUE(raw.has_value());
  return parse_answer(raw.value_or(""));
}

std::string callback(const std::string& query) {
  return "/oauth/callback?" + query;
}

// A sleeper whose first sleep runs a step of the test instead of waiting; later sleeps are real.
class HookSleeper final : public Sleeper {
 public:
  explicit HookSleeper(std::function<void()> hook) : hook_(std::move(hook)) {}
  void sleep_for(std::chrono::nanoseconds d) override {
    ++sleeps_;
    if (!hook_) return system_sleeper().sleep_for(d);
    first_sleep_ = d;
    std::exchange(hook_, nullptr)();
  }
  std::chrono::nanoseconds first_sleep() const { return first_sleep_; }
  // Read once the server thread has been joined.
  int sleeps() const { return sleeps_; }

 private:
  std::function<void()> hook_;
  int sleeps_ = 0;
  std::chrono::nanoseconds first_sleep_{0};
};

}  // namespace

TEST(CallbackServer, StrayRequestsDoNotEndTheWaitAndTheCodeDoes) {
  ServerRun server;
  server.start();

  auto icon = get(server, "/favicon.ico");
  EXPECT_EQ(icon.status, 404);
  EXPECT_EQ(icon.body, "Not found");

  auto stale = get(server, callback("state=0000&code=old"));
  EXPECT_EQ(stale.status, 200);
  EXPECT_NE(stale.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_EQ(stale.body, EXPIRED_PAGE);

  auto empty = get(server, callback("state=" + STATE));
  EXPECT_EQ(empty.body, EXPIRED_PAGE);

  auto done = get(server, callback("code=fresh+code%21&state=" + STATE));
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, SIGNED_IN_PAGE);

  auto result = server.result();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, CallbackResult("fresh code!"));
  EXPECT_TRUE(port_is_free(server.port()));
}

TEST(CallbackServer, ErrorCallbackShowsExpiredPageAndEnds) {
  ServerRun server;
  server.start();
  auto answer = get(server, callback("state=" + STATE + "&error=access_denied"));
  EXPECT_EQ(answer.body, EXPIRED_PAGE);
  auto result = server.result();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result,
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::Cancelled, {}})));
}

TEST(CallbackServer, UnparsableTargetGetsNoAnswerAndTheWaitGoesOn) {
  ServerRun server;
  server.start();
  auto dropped = http_get_raw(server.port(), ":99999/oauth/callback?state=" + STATE + "&code=x");
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(*dropped, "");
  auto garbage = raw_http_exchange(server.port(), "NOT HTTP AT ALL\r\n\r\n");
  ASSERT_TRUE(garbage.has_value());
  EXPECT_EQ(*garbage, "");

  EXPECT_EQ(get(server, callback("state=" + STATE + "&code=c2")).body, SIGNED_IN_PAGE);
  EXPECT_EQ(server.result(), CallbackResult("c2"));
}

TEST(CallbackServer, SilentConnectionDoesNotHoldUpTheCallback) {
  ServerRun server;
  server.start();
  // A browser may open connections ahead of time and never finish a request on them.
  IdleConnection silent(server.port(), "");
  IdleConnection half(server.port(), "GET /oauth/callback?state=" + STATE);
  ASSERT_TRUE(silent.connected() && half.connected());
  EXPECT_EQ(get(server, callback("state=" + STATE + "&code=c3")).body, SIGNED_IN_PAGE);
  EXPECT_EQ(server.result(), CallbackResult("c3"));
}

TEST(CallbackServer, CancelWhileWaitingEndsAndReleasesThePort) {
  ServerRun server;
  server.start();
  EXPECT_EQ(get(server, "/favicon.ico").status, 404);  // listening now
  server.cancel()->store(true);
  auto result = server.result();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result,
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::Cancelled, {}})));
  EXPECT_TRUE(port_is_free(server.port()));
}

TEST(CallbackServer, CancelledBeforeItStartsWaiting) {
  FakeClock clock;
  FakeSleeper sleeper(clock);
  ServerRun server;
  server.cancel()->store(true);
  server.start(clock, sleeper);
  EXPECT_EQ(server.result(),
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::Cancelled, {}})));
  EXPECT_EQ(sleeper.total_slept(), 0ns);
}

// Cancelled during a wait step: the server ends after that one 250 ms step, not later.
TEST(CallbackServer, CancelDuringAWaitStepEndsAfterThatStep) {
  ServerRun server;
  CancelFlag cancel = server.cancel();
  HookSleeper sleeper([&] { cancel->store(true); });
  server.start(system_clock(), sleeper);
  EXPECT_EQ(server.result(),
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::Cancelled, {}})));
  EXPECT_EQ(sleeper.first_sleep(), 250ms);
  EXPECT_EQ(sleeper.sleeps(), 1);  // no second step
  EXPECT_TRUE(port_is_free(server.port()));
}

TEST(CallbackServer, StopsWhenItsSignInHasEnded) {
  ServerRun server;
  server.start();
  EXPECT_EQ(get(server, "/favicon.ico").status, 404);
  server.drop_receiver();
  server.join();
  EXPECT_TRUE(port_is_free(server.port()));
}

TEST(CallbackServer, NothingArrivesTimesOutWithinOneWaitStepAfterTheLimit) {
  FakeClock clock;
  FakeSleeper sleeper(clock);
  ServerRun server;
  server.start(clock, sleeper);
  EXPECT_EQ(server.result(),
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::TimedOut, {}})));
  // Exactly 300 s is still within the limit; the next 250 ms step passes it.
  EXPECT_EQ(sleeper.total_slept(), 300'250ms);
}

TEST(CallbackServer, TakenPortIsTriedTwiceThenUnavailable) {
  FakeClock clock;
  FakeSleeper sleeper(clock);
  ServerRun server;
  PortBlocker blocker(server.port());
  ASSERT_TRUE(blocker.holding());
  server.start(clock, sleeper);
  EXPECT_EQ(server.result(),
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::PortUnavailable, {}})));
  EXPECT_EQ(sleeper.total_slept(), 750ms);
}

TEST(CallbackServer, PortFreedDuringTheRetryPauseIsTaken) {
  ServerRun server;
  PortBlocker blocker(server.port());
  ASSERT_TRUE(blocker.holding());
  std::promise<void> released;
  HookSleeper sleeper([&] {
    blocker.release();
    released.set_value();
  });
  server.start(system_clock(), sleeper);
  released.get_future().wait();  // else the request could reach the blocker's backlog
  EXPECT_EQ(get(server, callback("state=" + STATE + "&code=second-try")).body, SIGNED_IN_PAGE);
  EXPECT_EQ(server.result(), CallbackResult("second-try"));
  EXPECT_EQ(sleeper.first_sleep(), 750ms);
}

// The wait for a request is a wait on the sockets: a browser that arrives in the middle of a wait
// step is answered then, not when the step is over. On a fake clock, any sleep would show.
TEST(CallbackServer, ARequestDuringAWaitStepIsAnsweredWithoutSleeping) {
  FakeClock clock;
  FakeSleeper sleeper(clock);
  ServerRun server;
  server.start(clock, sleeper, &system_socket_wait());
  ASSERT_EQ(server.listening(), std::optional<bool>(true));
  EXPECT_EQ(get(server, "/favicon.ico").status, 404);
  IdleConnection half(server.port(), "GET /oauth/callback?state=" + STATE);
  EXPECT_EQ(get(server, callback("state=" + STATE + "&code=c4")).body, SIGNED_IN_PAGE);
  EXPECT_EQ(server.result(), CallbackResult("c4"));
  EXPECT_EQ(sleeper.total_slept(), 0ns);
}

// The sign-in opens the browser only on this report, so it must come once the binds are over.
TEST(CallbackServer, ReportsWhetherItListens) {
  {
    ServerRun server;
    server.start();
    ASSERT_EQ(server.listening(), std::optional<bool>(true));
    EXPECT_FALSE(port_is_free(server.port()));
    EXPECT_EQ(get(server, callback("state=" + STATE + "&code=c5")).body, SIGNED_IN_PAGE);
    EXPECT_EQ(server.result(), CallbackResult("c5"));
  }
  FakeClock clock;
  FakeSleeper sleeper(clock);
  ServerRun server;
  PortBlocker blocker(server.port());
  server.start(clock, sleeper);
  EXPECT_EQ(server.listening(), std::optional<bool>(false));
  EXPECT_EQ(server.result(),
            CallbackResult(std::unexpected(CallbackError{CallbackErrorKind::PortUnavailable, {}})));
}
