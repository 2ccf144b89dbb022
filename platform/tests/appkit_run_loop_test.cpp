/*
 * Checks the order and timing of timers and queued tasks on a run loop. Each test makes its own
 * RunLoop and moves its clock by running it, so the expected times are exact milliseconds and not
 * estimates. Work due at the very end of a run is still included in it.
 */
#include <gtest/gtest.h>

#include <string>

#include "appkit/run_loop.h"

namespace quenlo::appkit {
namespace {

using std::chrono::milliseconds;

double ms_since(const RunLoop& loop, MonoTime start) {
  return std::chrono::duration<double, std::milli>(loop.now() - start).count();
}

TEST(RunLoop, ARepeatingTimerDueInThePastFiresAtOnceThenKeepsItsPeriod) {
  RunLoop loop;
  MonoTime start = loop.now();
  std::vector<double> at;
  // Due at -5 ms with a period of 15, it fires at once at 0, then on its original schedule at 10,
  // 25 and 40; the next, at 55, lies beyond the 46 ms run.
  auto timer = loop.add_timer(start - milliseconds(5), milliseconds(15), true,
                              [&](Timer&) { at.push_back(ms_since(loop, start)); });
  loop.run_for(milliseconds(46));
  EXPECT_EQ(at, (std::vector<double>{0, 10, 25, 40}));
  EXPECT_EQ(timer->fires(), 4u);
  EXPECT_EQ(ms_since(loop, start), 46);
  timer->invalidate();
  loop.run_for(milliseconds(100));
  EXPECT_EQ(at.size(), 4u);
  EXPECT_EQ(loop.timer_count(), 0u);
}

TEST(RunLoop, ASlowCallbackSkipsTheFiresItMissed) {
  RunLoop loop;
  MonoTime start = loop.now();
  std::vector<double> at;
  loop.add_timer(start, milliseconds(10), true, [&](Timer&) {
    at.push_back(ms_since(loop, start));
    // The clock jumps to 35 inside the first fire, so 10, 20 and 30 are missed and not made up
    // for; the next fire is at 40.
    if (at.size() == 1) loop.clock().advance(milliseconds(35));  // a long first fire
  });
  loop.run_for(milliseconds(60));
  EXPECT_EQ(at, (std::vector<double>{0, 40, 50, 60}));
}

TEST(RunLoop, TasksAndTimersRunInTimeOrderAndOneShotTimersEnd) {
  RunLoop loop;
  std::string trace;
  loop.after(milliseconds(20), [&] { trace += "late "; });
  loop.async([&] { trace += "now "; });
  loop.add_timer(loop.now() + milliseconds(10), milliseconds(10), false,
                 [&](Timer&) { trace += "timer "; });
  // Due at the same moment as the async task and added after it, yet it runs first: timers go
  // before tasks at equal times.
  loop.add_timer(loop.now(), milliseconds(50), false, [&](Timer&) { trace += "first "; });
  EXPECT_EQ(loop.pending_tasks(), 2u);
  loop.run_due();
  EXPECT_EQ(trace, "first now ");
  loop.run_for(milliseconds(30));
  EXPECT_EQ(trace, "first now timer late ");
  EXPECT_EQ(loop.timer_count(), 0u);
  EXPECT_EQ(loop.pending_tasks(), 0u);
}

TEST(RunLoop, ATimerThatSpinsTheLoopDoesNotFireInsideItself) {
  RunLoop loop;
  int depth = 0, max_depth = 0, fires = 0;
  std::string trace;
  loop.add_timer(loop.now(), milliseconds(15), true, [&](Timer&) {
    ++fires;
    max_depth = std::max(max_depth, ++depth);
    // The nested run reaches the task at 20 ms, but the timer's own fires due meanwhile are held
    // back until its callback has returned.
    if (fires == 1) loop.run_for(milliseconds(40));  // a frame that spins the run loop
    --depth;
  });
  loop.after(milliseconds(20), [&] { trace += "task inside "; });
  loop.run_for(milliseconds(45));
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(trace, "task inside ");
  EXPECT_GE(fires, 2);
}

TEST(RunLoop, TasksQueuedByATaskRunInTheSameRunWhenDue) {
  RunLoop loop;
  std::string trace;
  loop.async([&] {
    trace += "a";
    loop.async([&] { trace += "b"; });
    loop.after(milliseconds(5), [&] { trace += "c"; });
  });
  loop.run_for(milliseconds(4));
  EXPECT_EQ(trace, "ab");
  // The clock goes from 4 to 5 ms, exactly when "c" is due.
  loop.run_for(milliseconds(1));
  EXPECT_EQ(trace, "abc");
  loop.after(milliseconds(1), [&] { trace += "x"; });
  // Drops the pending "x", so the next run adds nothing to the trace.
  loop.clear();
  loop.run_for(milliseconds(10));
  EXPECT_EQ(trace, "abc");
}

}  // namespace
}  // namespace quenlo::appkit
