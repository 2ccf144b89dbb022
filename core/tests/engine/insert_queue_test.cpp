// The insert queue: what queue_insert accepts, and jobs started strictly one at a time, each
// after the previous job's InsertFinished was applied.
#include "engine/insert_queue.h"

#include <gtest/gtest.h>

#include "engine/background.h"
#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;

class InsertTest : public ::testing::Test {
 protected:
  InsertTest() : engine(world.deps) {
    engine.chats.chats = {chat({request(
        "r1", {take("c1", kReady, "/p/Audio/c1.wav"), take("c2", kReady, "/p/Audio/c2.wav"),
               take("c3", kReady, "/p/Audio/c3.wav"), take("c4", kReady)})})};
  }
  // A step after the given events; returns how many threads it started.
  size_t step_after(std::vector<WorkerEvent> events) {
    for (auto& ev : events) send_worker_event(engine.event_tx, std::move(ev));
    size_t before = world.threads_started();
    engine_step(engine, std::nullopt);
    return world.threads_started() - before;
  }
  std::vector<std::string> queued_clips() const {
    std::vector<std::string> ids;
    for (const InsertJob& job : engine.insert_queue) ids.push_back(job.clip_id);
    return ids;
  }
  const TakeStatus& status_of(const char* clip) { return find_take(engine, "r1", clip)->status; }

  EngineWorld world;
  Engine engine;
};

TEST_F(InsertTest, QueueingMarksTheTakeAddingAndKeepsItsWavAndLabel) {
  find_take(engine, "r1", "c1")->status = TakeStatus::failed("earlier");
  uint64_t count = engine.change_count;
  queue_insert(engine, "r1", "c1", "Backing Vocals");
  EXPECT_EQ(status_of("c1"), kAdding);
  EXPECT_EQ(engine.change_count, count + 1);
  ASSERT_EQ(engine.insert_queue.size(), 1u);
  const InsertJob& job = engine.insert_queue.front();
  EXPECT_EQ(job.request_id, "r1");
  EXPECT_EQ(job.clip_id, "c1");
  EXPECT_EQ(job.wav_path, "/p/Audio/c1.wav");
  EXPECT_EQ(job.label, "Backing Vocals");
  EXPECT_EQ(world.threads_started(), 0u);  // the history is not saved here
}

TEST_F(InsertTest, AJobBelongsToTheAskingWindowElseToTheWindowThatMadeTheRun) {
  find_request(engine, "r1")->origin = "run-window";
  queue_insert(engine, "r1", "c1", std::nullopt, "asking-window");
  queue_insert(engine, "r1", "c2", std::nullopt);
  ASSERT_EQ(engine.insert_queue.size(), 2u);
  EXPECT_EQ(engine.insert_queue[0].origin, "asking-window");
  EXPECT_EQ(engine.insert_queue[1].origin, "run-window");
  // The running job's origin is what a failed insert is put back with.
  step_after({});
  EXPECT_EQ(engine.running_insert_origin, "asking-window");
  step_after({InsertFinished{"r1", "c1", "Cubase isn\u2019t open."}});
  EXPECT_EQ(engine.manual_imports, (std::vector<ManualImport>{{"r1", "c1", "asking-window"}}));
  EXPECT_EQ(engine.running_insert_origin, "run-window");  // the next job started in that step
}

TEST_F(InsertTest, ATakeWithoutAWavOrNotInTheHistoryIsNotQueued) {
  uint64_t count = engine.change_count;
  queue_insert(engine, "r1", "c4", "Label");
  queue_insert(engine, "r1", "missing", "Label");
  queue_insert(engine, "r9", "c1", "Label");
  EXPECT_TRUE(engine.insert_queue.empty());
  EXPECT_EQ(status_of("c4"), kReady);
  EXPECT_EQ(status_of("c1"), kReady);
  EXPECT_EQ(engine.change_count, count);
  EXPECT_FALSE(engine.status);
}

TEST_F(InsertTest, ThreeInsertsRunOneAfterAnother) {
  for (const char* clip : {"c1", "c2", "c3"}) queue_insert(engine, "r1", clip, std::nullopt);
  EXPECT_EQ(step_after({}), 1u);
  EXPECT_TRUE(engine.insert_running);
  EXPECT_EQ(queued_clips(), (std::vector<std::string>{"c2", "c3"}));
  EXPECT_EQ(step_after({}), 0u);
  EXPECT_EQ(step_after({}), 0u);
  // The first job's end is applied, then the same step starts the second: the history save
  // and the next job.
  EXPECT_EQ(step_after({InsertFinished{"r1", "c1", std::nullopt}}), 2u);
  EXPECT_EQ(status_of("c1"), kAdded);
  EXPECT_TRUE(engine.insert_running);
  EXPECT_EQ(queued_clips(), std::vector<std::string>{"c3"});
  // An insert queued while another runs waits its turn.
  queue_insert(engine, "r1", "c1", "Again");
  EXPECT_EQ(step_after({}), 0u);
  EXPECT_EQ(step_after({InsertFinished{"r1", "c2", "Cubase isn\u2019t open."}}), 2u);
  EXPECT_EQ(status_of("c2"), kReady);
  EXPECT_EQ(queued_clips(), std::vector<std::string>{"c1"});
  EXPECT_EQ(step_after({InsertFinished{"r1", "c3", std::nullopt}}), 2u);
  EXPECT_TRUE(engine.insert_queue.empty());
  EXPECT_EQ(step_after({InsertFinished{"r1", "c1", std::nullopt}}), 1u);  // the save only
  EXPECT_FALSE(engine.insert_running);
}

TEST_F(InsertTest, ARefusedThreadLeavesTheQueueUsable) {
  queue_insert(engine, "r1", "c1", "One");
  queue_insert(engine, "r1", "c2", "Two");
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_THROW(step_after({}), ThreadStartError);
  EXPECT_FALSE(engine.insert_running);
  EXPECT_EQ(queued_clips(), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(engine.insert_queue.front().label, "One");
  world.spawner.set_mode(RecordingSpawner::Mode::Keep);
  EXPECT_EQ(step_after({}), 1u);
  EXPECT_TRUE(engine.insert_running);
  EXPECT_EQ(queued_clips(), std::vector<std::string>{"c2"});
}

}  // namespace
}  // namespace quenlo
