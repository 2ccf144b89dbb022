/*
 * Checks that worker threads live on the run loop's virtual clock: their sleeps end at exact
 * times, notify ends a wait early, and the main thread's own waits move the clock without running
 * tasks. The main thread has to move the clock past a worker's last deadline before it joins that
 * worker.
 */
#include "daw_sim/virtual_time.h"

#include <gtest/gtest.h>

#include <atomic>

#include "appkit/application.h"

namespace quenlo::daw_sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct OnVirtualTime : ::testing::Test {
  void SetUp() override { appkit::app().reset(); }
  void TearDown() override { appkit::app().reset(); }
  appkit::RunLoop& loop = appkit::app().run_loop();
  MonoTime start = loop.now();
  // Times are compared as whole milliseconds since the fixture was made.
  long ms(MonoTime t) const {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(t - start).count());
  }
};

TEST_F(OnVirtualTime, AWorkersSleepsEndExactlyWhenTheLoopsClockGetsThere) {
  VirtualTime time(loop);
  std::vector<long> woke;
  std::vector<long> ticks;
  loop.add_timer(start + milliseconds(25), milliseconds(25), true,
                 [&](appkit::Timer&) { ticks.push_back(ms(loop.now())); });
  std::thread worker = time.start([&] {
    for (int i = 0; i < 4; ++i) {
      time.sleep_for(milliseconds(30));
      woke.push_back(ms(time.mono_now()));
    }
  });
  loop.run_for(milliseconds(100));
  EXPECT_EQ(woke, (std::vector<long>{30, 60, 90}));  // the fourth sleep ends at 120
  EXPECT_EQ(ticks, (std::vector<long>{25, 50, 75, 100}));
  EXPECT_EQ(ms(loop.now()), 100);
  // The worker is still in its fourth sleep, so it has not left.
  EXPECT_EQ(time.members(), 1u);
  loop.run_for(milliseconds(50));
  // Joined only now that the clock has passed 120: join blocks the one thread that moves the
  // clock, so an earlier join would never return.
  worker.join();
  EXPECT_EQ(woke, (std::vector<long>{30, 60, 90, 120}));
  EXPECT_EQ(time.members(), 0u);
}

TEST_F(OnVirtualTime, AnAnswerFromTheMainQueueEndsTheWaitAtOnce) {
  VirtualTime time(loop);
  std::atomic<bool> answered{false};
  bool got = false;
  long at = -1;
  std::thread worker = time.start([&] {
    loop.after(milliseconds(40), [&] {
      answered = true;
      // The flag is set before notify, so the woken worker finds it and its wait ends at 40 ms,
      // not at 3 s.
      time.notify();
    });
    got = time.wait_until(time.mono_now() + seconds(3), [&] { return answered.load(); });
    at = ms(time.mono_now());
  });
  loop.run_for(seconds(5));
  worker.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(at, 40);
}

TEST_F(OnVirtualTime, ABusyMainThreadLetsTheWaitRunOutAtItsDeadline) {
  VirtualTime time(loop);
  bool got = true;
  long at = -1;
  std::atomic<bool> queued{false};
  std::thread worker = time.start([&] {
    loop.async([] {});
    queued = true;
    got = time.wait_until(time.mono_now() + seconds(3), [] { return false; });
    at = ms(time.mono_now());
  });
  // Moves the clock without running tasks: the wait reaches its deadline, while the task the
  // worker queued stays pending.
  loop.block_for(seconds(5));
  worker.join();
  EXPECT_TRUE(queued);
  EXPECT_FALSE(got);
  EXPECT_EQ(at, 3000);
  EXPECT_EQ(loop.pending_tasks(), 1u);  // nothing ran while the main thread was busy
}

TEST_F(OnVirtualTime, TheMainThreadWaitingIsTheMainThreadBlocked) {
  VirtualTime time(loop);
  int ran = 0;
  loop.after(milliseconds(10), [&] { ++ran; });
  EXPECT_FALSE(time.wait_until(time.mono_now() + seconds(3), [] { return false; }));
  EXPECT_EQ(ms(loop.now()), 3000);
  EXPECT_EQ(ran, 0);
  time.sleep_for(milliseconds(5));
  EXPECT_EQ(ms(loop.now()), 3005);
}

TEST_F(OnVirtualTime, SpawnedThreadsLiveOnVirtualTimeUntilTheyEnd) {
  VirtualTime time(loop);
  std::atomic<long> done_at{-1};
  ASSERT_TRUE(time.spawner().spawn("sim-worker", [&] {
    time.sleep_for(milliseconds(250));
    done_at = ms(time.mono_now());
  }));
  // spawn counts the thread before starting it, so this holds even if the body hasn't begun.
  EXPECT_EQ(time.members(), 1u);
  loop.run_for(seconds(1));
  EXPECT_EQ(done_at, 250);
  EXPECT_EQ(time.members(), 0u);  // the loop waited for it to leave before moving on
}

}  // namespace
}  // namespace quenlo::daw_sim
