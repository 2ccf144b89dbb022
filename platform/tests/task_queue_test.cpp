/*
 * Checks two ways of running posted tasks: a queue that runs them when its owner calls
 * run_pending, and a worker thread shared by holders who pair acquire with release. In both, a
 * task that throws must not stop the ones behind it.
 */
#include "framework/task_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "recording_spawner.h"

namespace quenlo::fw {
namespace {

TEST(MainTaskQueue, RunsTasksInOrderAndSurvivesAFailingOne) {
  MainTaskQueue queue;
  std::string trace;
  queue.post([&] { trace += "a"; });
  queue.post([] { throw std::runtime_error("boom"); });
  queue.post([&] { trace += "b"; });
  EXPECT_EQ(queue.pending(), 3u);
  // The failing task counts as run, so the result is 3 although the trace gains only two letters.
  EXPECT_EQ(queue.run_pending(), 3u);
  EXPECT_EQ(trace, "ab");
  EXPECT_EQ(queue.run_pending(), 0u);
}

TEST(MainThread, TheTestsFirstThreadIsTheProcessMainThread) {
  EXPECT_TRUE(on_process_main_thread());
  bool other = true;
  // Joining first makes the plain bool safe to read, and its initial true means the check passes
  // only if the thread wrote to it.
  std::thread([&] { other = on_process_main_thread(); }).join();
  EXPECT_FALSE(other);
}

TEST(BackgroundWorker, OneThreadForAllHoldersNamedBgWorker) {
  // Keep mode starts no thread, so only the counting of holders is exercised.
  RecordingSpawner spawner(RecordingSpawner::Mode::Keep);
  BackgroundWorker worker(spawner);
  worker.acquire();
  worker.acquire();
  EXPECT_EQ(spawner.names(), std::vector<std::string>{"bg-worker"});
  worker.release();
  EXPECT_TRUE(worker.running());
  worker.release();
  EXPECT_FALSE(worker.running());
  // The kept body of the ended generation returns at once when it finally runs.
  EXPECT_EQ(spawner.run_kept(), 1u);
  // A new first holder after the last release spawns again, hence the second name.
  worker.acquire();
  EXPECT_EQ(spawner.names().size(), 2u);
  worker.release();
}

TEST(BackgroundWorker, ARefusedStartLeavesNoWorkerMarkedRunning) {
  RecordingSpawner spawner(RecordingSpawner::Mode::Refuse);
  BackgroundWorker worker(spawner);
  worker.acquire();
  EXPECT_FALSE(worker.running());
  // Posting reports failure instead of queueing a task that no thread would run.
  EXPECT_FALSE(worker.post([] {}));
  worker.release();
}

TEST(BackgroundWorker, RunsPostedTasksOnItsThread) {
  BackgroundWorker worker(system_spawner());
  worker.acquire();
  std::promise<std::thread::id> ran;
  ASSERT_TRUE(worker.post([] { throw std::runtime_error("ignored"); }));
  ASSERT_TRUE(worker.post([&] { ran.set_value(std::this_thread::get_id()); }));
  // Waiting on the future ensures the second task has run before the release.
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  worker.release();
  EXPECT_FALSE(worker.post([] {}));
}

}  // namespace
}  // namespace quenlo::fw
