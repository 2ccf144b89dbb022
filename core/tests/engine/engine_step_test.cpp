// The phases of one engine step: the host snapshot, the take-audio queue, the status expiry,
// the events, and the insert queue; and a refused thread as a fault of the step.
#include <gtest/gtest.h>

#include "engine/background.h"
#include "engine/insert_queue.h"
#include "engine/status.h"
#include "engine/take_audio_queue.h"
#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;

class StepTest : public ::testing::Test {
 protected:
  StepTest() : engine(world.deps) {
    engine.chats.chats = {
        chat({request("r1", {take("c1", kReady, "/p/Audio/c1.wav"),
                             take("c2", kReady, "/p/Audio/c2.wav"), take("c3", kReady)})})};
  }
  size_t step(std::optional<HostSnapshot> snapshot = std::nullopt) {
    size_t before = world.threads_started();
    engine_step(engine, std::move(snapshot));
    return world.threads_started() - before;
  }
  void sign_in() { replace_session(*engine.session, session_for("u1")); }

  EngineWorld world;
  Engine engine;
};

HostSnapshot snapshot_with(std::vector<RecentProject> recent) {
  HostSnapshot s;
  s.recent_projects = std::move(recent);
  return s;
}

TEST_F(StepTest, StatusLivesEightSecondsAndNotANanosecondMore) {
  set_status(engine, "Take added to your project at the cycle start.");
  uint64_t count = engine.change_count;
  world.clock.advance(8s);
  step();
  ASSERT_TRUE(engine.status);
  EXPECT_EQ(engine.change_count, count);
  world.clock.advance(1ns);
  step();
  EXPECT_FALSE(engine.status);
  EXPECT_EQ(engine.change_count, count + 1);
}

TEST_F(StepTest, SettingAStatusAgainRestartsItsLifetime) {
  set_status(engine, "Same.");
  world.clock.advance(5s);
  set_status(engine, "Same.");
  world.clock.advance(5s);
  step();
  ASSERT_TRUE(engine.status);
  EXPECT_EQ(engine.status->text, "Same.");
  auto messages = world.log_messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Same."), 2);
}

TEST_F(StepTest, StatusWithALineFeedIsKeptAsItIs) {
  uint64_t count = engine.change_count;
  set_status_message(engine, "first\nsecond");
  EXPECT_EQ(engine.status->text, "first\nsecond");
  EXPECT_EQ(engine.change_count, count + 1);
  auto lines = world.log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" first"));
  EXPECT_EQ(lines[1], "second");
}

TEST_F(StepTest, RecentProjectsAreReplacedOnlyWhenTheyDiffer) {
  std::vector<RecentProject> recent = {{"A.cpr", "/p/A.cpr"}, {"B.cpr", "/p/B.cpr"}};
  uint64_t count = engine.change_count;
  step(snapshot_with(recent));
  EXPECT_EQ(engine.recent_projects, recent);
  EXPECT_EQ(engine.change_count, count + 1);
  // Equal as paths: no change.
  step(snapshot_with({{"A.cpr", "/p//A.cpr"}, {"B.cpr", "/p/./B.cpr"}}));
  EXPECT_EQ(engine.change_count, count + 1);
  EXPECT_EQ(engine.recent_projects, recent);
  // The same entries in another order are a change.
  step(snapshot_with({recent[1], recent[0]}));
  EXPECT_EQ(engine.change_count, count + 2);
  EXPECT_EQ(engine.recent_projects[0].name, "B.cpr");
}

TEST_F(StepTest, ProjectFileAndExportFromTheSnapshot) {
  HostSnapshot s;
  s.project_path = "/p/Song.cpr";
  s.project_file_exists = true;
  s.project_export = ProjectExport{"/p", ExportFile{"/p/Song.dawproject", 5, 10}};
  uint64_t count = engine.change_count;
  step(s);
  EXPECT_EQ(engine.host_project_path, "/p/Song.cpr");
  EXPECT_TRUE(engine.project_file_exists);
  ASSERT_TRUE(engine.project_export);
  EXPECT_EQ(engine.project_export->file->path, "/p/Song.dawproject");
  EXPECT_EQ(engine.change_count, count + 1);  // the export alone counts nothing
  s.project_path = "/p//Song.cpr";
  s.project_export.reset();
  step(s);
  EXPECT_EQ(engine.change_count, count + 1);
  EXPECT_TRUE(engine.project_export);  // kept when the snapshot has none
  s.project_file_exists = false;
  step(s);
  EXPECT_FALSE(engine.project_file_exists);
  EXPECT_EQ(engine.host_project_path, "/p//Song.cpr");
  EXPECT_EQ(engine.change_count, count + 2);
  step(HostSnapshot{});  // no path: both stay
  EXPECT_EQ(engine.host_project_path, "/p//Song.cpr");
}

TEST_F(StepTest, AStoredSessionIsTakenUpOnlyWhileNobodyIsSignedIn) {
  HostSnapshot s;
  s.stored_session = session_for("u2");
  engine.sign_in_state = SignInState{new_cancel_flag(), "Opening browser\u2026"};
  EXPECT_EQ(step(s), 0u);
  EXPECT_FALSE(session_snapshot(engine));
  engine.sign_in_state.reset();
  uint64_t count = engine.change_count;
  EXPECT_EQ(step(s), 1u);  // the account refresh
  EXPECT_EQ(session_snapshot(engine), session_for("u2"));
  EXPECT_EQ(engine.change_count, count + 1);
  s.stored_session = session_for("u3");
  EXPECT_EQ(step(s), 0u);
  EXPECT_EQ(session_snapshot(engine), session_for("u2"));
}

// The service signed this session out; the same stored tokens must not be taken up again, or
// the engine would sign in and out every 2 s.
TEST_F(StepTest, TheSessionJustSignedOutIsNotTakenUpAgain) {
  sign_in();
  send_worker_event(engine.event_tx, SignedOut{session_generation(*engine.session)});
  step();
  HostSnapshot s;
  s.stored_session = session_for("u1");
  EXPECT_EQ(step(s), 0u);
  EXPECT_FALSE(session_snapshot(engine));
  // New tokens (a sign-in in another process, or a refresh) are taken up.
  s.stored_session = session_for("u1", "fresh-access");
  EXPECT_EQ(step(s), 1u);
  EXPECT_EQ(session_snapshot(engine), session_for("u1", "fresh-access"));
}

TEST_F(StepTest, InDemoModeTheSnapshotIsDropped) {
  engine.demo = true;
  uint64_t count = engine.change_count;
  HostSnapshot s = snapshot_with({{"A.cpr", "/p/A.cpr"}});
  s.stored_session = session_for("u2");
  EXPECT_EQ(step(s), 0u);
  EXPECT_TRUE(engine.recent_projects.empty());
  EXPECT_FALSE(session_snapshot(engine));
  EXPECT_EQ(engine.change_count, count);
}

TEST_F(StepTest, InsertsRunOneAtATime) {
  queue_insert(engine, "r1", "c1", "One");
  queue_insert(engine, "r1", "c2", std::nullopt);
  queue_insert(engine, "r1", "c3", "No WAV");  // nothing queued
  EXPECT_EQ(find_take(engine, "r1", "c3")->status, kReady);
  EXPECT_EQ(engine.insert_queue.size(), 2u);
  EXPECT_EQ(step(), 1u);
  EXPECT_TRUE(engine.insert_running);
  EXPECT_EQ(engine.insert_queue.size(), 1u);
  EXPECT_EQ(step(), 0u);  // the second waits
  // The job reports through its event; the next step starts the second.
  world.spawner.run_kept();
  EXPECT_EQ(step(), 2u);  // the history save of InsertFinished, then the next job
  EXPECT_TRUE(engine.insert_running);
  EXPECT_TRUE(engine.insert_queue.empty());
  EXPECT_EQ(find_take(engine, "r1", "c1")->status, kReady);  // the placeholder job failed
}

TEST_F(StepTest, AQueuedInsertKeepsItsWavPath) {
  queue_insert(engine, "r1", "c1", std::nullopt);
  find_take(engine, "r1", "c1")->wav_path = "/elsewhere.wav";
  EXPECT_EQ(engine.insert_queue.front().wav_path, "/p/Audio/c1.wav");
  EXPECT_EQ(find_take(engine, "r1", "c1")->status, kAdding);
}

TEST_F(StepTest, TakeAudioStartsThreeAtATimeAndOnlyWhileSignedIn) {
  for (const char* id : {"A", "B", "C", "D", "E"}) queue_take_audio_fetch(engine, id, false);
  EXPECT_EQ(engine.take_audio_queue.size(), 5u);  // signed out: all wait
  sign_in();
  EXPECT_EQ(step(), 3u);
  EXPECT_EQ(engine.take_audio_in_flight, (std::set<std::string>{"A", "B", "C"}));
  queue_take_audio_fetch(engine, "D", true);
  queue_take_audio_fetch(engine, "F", true);
  queue_take_audio_fetch(engine, "E", false);  // stays where it is
  EXPECT_EQ(engine.take_audio_queue, (std::deque<std::string>{"F", "D", "E"}));
  queue_take_audio_fetch(engine, "A", true);  // in flight: nothing
  EXPECT_EQ(engine.take_audio_queue.size(), 3u);
  send_worker_event(engine.event_tx, TakeAudioFailed{"A"});
  step();  // the freed slot is taken at the next step
  EXPECT_EQ(step(), 1u);
  EXPECT_TRUE(engine.take_audio_in_flight.contains("F"));
}

TEST_F(StepTest, NoTakeAudioIsFetchedInDemoMode) {
  sign_in();
  engine.demo = true;
  queue_take_audio_fetch(engine, "A", false);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(engine.take_audio_queue.size(), 1u);
}

TEST_F(StepTest, ARefusedThreadIsAFaultOfTheStepAndIsRolledBack) {
  sign_in();
  queue_insert(engine, "r1", "c1", std::nullopt);
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  engine.take_audio_queue = {"A"};
  EXPECT_THROW(step(), ThreadStartError);
  EXPECT_TRUE(engine.take_audio_in_flight.empty());
  EXPECT_EQ(engine.take_audio_queue, std::deque<std::string>{"A"});
  engine.take_audio_queue.clear();
  EXPECT_THROW(step(), ThreadStartError);
  EXPECT_FALSE(engine.insert_running);
  EXPECT_EQ(engine.insert_queue.size(), 1u);
  // A fault while applying an event leaves the later events in the channel.
  send_worker_event(engine.event_tx, TakeFailed{"r1", "c2", "x"});
  send_worker_event(engine.event_tx, CreateStage{"r1", "later"});
  EXPECT_THROW(step(), ThreadStartError);
  EXPECT_EQ(find_take(engine, "r1", "c2")->status, TakeStatus::failed("x"));
  EXPECT_EQ(find_request(engine, "r1")->stage, "");
  world.spawner.set_mode(RecordingSpawner::Mode::Keep);
  step();
  EXPECT_EQ(find_request(engine, "r1")->stage, "later");
}

TEST_F(StepTest, ARefusedCreateRunLeavesNoRunningEntry) {
  CancelFlag flag = new_cancel_flag();
  engine.running_runs["r1"] = flag;
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  CreateRunParams params;
  params.request_id = "r1";
  EXPECT_THROW(start_create_run(engine, params, flag), ThreadStartError);
  EXPECT_FALSE(engine.running_runs.contains("r1"));
}

TEST_F(StepTest, ACreateRunIsHandedItsJob) {
  CancelFlag flag = new_cancel_flag();
  engine.running_runs["r1"] = flag;
  CreateRunParams params;
  params.request_id = "r1";
  start_create_run(engine, params, flag);
  EXPECT_EQ(flag.use_count(), 3);  // the test, running_runs and the run's job
  world.spawner.run_kept();        // the run fails clearly until it is built
  step();
  EXPECT_FALSE(engine.running_runs.contains("r1"));
  ASSERT_TRUE(find_request(engine, "r1")->error);
  EXPECT_TRUE(find_request(engine, "r1")->done);
}

}  // namespace
}  // namespace quenlo
