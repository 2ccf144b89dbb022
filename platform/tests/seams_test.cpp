#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>

#include "fake_clock.h"
#include "map_env.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/threads.h"
#include "recording_spawner.h"

using namespace quenlo;
using namespace std::chrono_literals;

TEST(Threads, LinuxNamesAreCutTo15BytesOnACharacterBoundary) {
  struct Case {
    std::string in, out;
  };
  // Linux allows 16 bytes for a thread name including the closing zero, hence 15. In the last case
  // 14 letters are followed by a two-byte character; it is dropped whole, and the z after it does
  // not move up.
  for (const auto& c : std::vector<Case>{
           {"lyvo-quenlo-engine", "lyvo-quenlo-eng"},
           {"short", "short"},
           {"exactly-15-byte", "exactly-15-byte"},
           {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},  // é would straddle byte 15
       })
    EXPECT_EQ(linux_thread_name(c.in), c.out) << c.in;
}

TEST(Threads, SystemSpawnerNamesTheThread) {
  std::mutex m;
  std::condition_variable cv;
  std::string seen;
  auto r = system_spawner().spawn("lyvo-quenlo-warm-up", [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    // Notifying while the lock is held keeps the condition variable alive for the call, since the
    // waiting test cannot return and destroy it until the lock is free.
    std::lock_guard lock(m);
    seen = buf;
    cv.notify_all();
  });
  ASSERT_TRUE(r.has_value());
  std::unique_lock lock(m);
  // The predicate also covers a thread that finished before the wait began.
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, "lyvo-quenlo-war");
}

// A fault that escapes a worker's body ends that thread, not the host process. The stack of the
// body unwinds (its destructors run) only when something catches the fault.
TEST(Threads, AFaultInAWorkerEndsOnlyThatThread) {
  std::promise<void> unwound;
  struct SaysWhenUnwound {
    // Runs while the exception leaves the body, so the future becomes ready only if the stack
    // really unwinds. An exception escaping the thread would instead terminate the whole test
    // process.
    std::promise<void>* done;
    ~SaysWhenUnwound() { done->set_value(); }
  };
  auto r = system_spawner().spawn("", [&unwound] {
    SaysWhenUnwound guard{&unwound};
    throw std::bad_alloc();
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(unwound.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Threads, RecordingSpawnerModes) {
  // Keep holds the body back until run_kept, Refuse fails the spawn without running it, and
  // RunInline has run it by the time spawn returns. The name is recorded in all three modes, even
  // for the refused "b".
  RecordingSpawner spawner(RecordingSpawner::Mode::Keep);
  int runs = 0;
  ASSERT_TRUE(spawner.spawn("a", [&] { ++runs; }).has_value());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(spawner.run_kept(), 1u);
  EXPECT_EQ(runs, 1);
  spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_FALSE(spawner.spawn("b", [&] { ++runs; }).has_value());
  spawner.set_mode(RecordingSpawner::Mode::RunInline);
  ASSERT_TRUE(spawner.spawn("c", [&] { ++runs; }).has_value());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(spawner.names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Clock, FakeSleeperAdvancesTheFakeClock) {
  FakeClock clock;
  FakeSleeper sleeper(clock);
  auto mono = clock.mono_now();
  auto wall = clock.wall_now();
  // The sleeper shares the clock, so one sleep moves monotonic and wall time by exactly the same
  // amount.
  sleeper.sleep_for(1500ms);
  EXPECT_EQ(clock.mono_now() - mono, 1500ms);
  EXPECT_EQ(clock.wall_now() - wall, 1500ms);
  EXPECT_EQ(sleeper.total_slept(), 1500ms);
}

TEST(Env, MapEnvTellsEmptyFromAbsent) {
  // A variable set to nothing yields an empty string, while an unset one yields nullopt.
  MapEnv env{{"EMPTY", ""}};
  EXPECT_EQ(env.get("EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(env.get("MISSING"), std::nullopt);
  env.unset("EMPTY");
  EXPECT_EQ(env.get("EMPTY"), std::nullopt);
}
