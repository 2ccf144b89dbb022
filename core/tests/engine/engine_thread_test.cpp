// The engine thread: its refresh of the host snapshot outside the lock (cadence, what it reads
// and when), its passes with their fault guard, and the loop that ends with the engine.
#include "engine/engine_thread.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/session_store.h"
#include "engine/take_audio_queue.h"
#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;

void write_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  write_bytes(file, text);
}

// Cubase's preferences in the world's home folder, listing the given (folder, name) projects.
void write_recent_projects(const EngineWorld& world,
                           const std::vector<std::pair<std::string, std::string>>& projects) {
  std::string items;
  for (const auto& [folder, name] : projects)
    items += "<item><string name=\"Path\" value=\"" + folder +
             "\"/><string name=\"Name\" value=\"" + name + "\"/></item>";
  write_file(world.tmp / "home/Library/Preferences/Cubase 13/Defaults.xml",
             "<?xml version=\"1.0\"?><settings><member name=\"GRecentDocumentPaths\"><list "
             "name=\"Paths\">" +
                 items + "</list></member></settings>");
}

TEST(HostRefreshDue, IntervalsAreStrict) {
  const MonoTime t0 = MonoTime(1000h);
  struct Case {
    std::optional<MonoTime> last;
    MonoTime now;
    bool waiting;
    bool due;
  };
  const Case cases[] = {
      {std::nullopt, t0, false, true}, {std::nullopt, t0, true, true},
      {t0, t0 + 2s, false, false},     {t0, t0 + 2s + 1ns, false, true},
      {t0, t0 + 500ms, true, false},   {t0, t0 + 500ms + 1ns, true, true},
      {t0, t0 + 1s, false, false},     {t0, t0 + 1s, true, true},
      {t0, t0 - 1ns, false, false},    {t0, t0 - 1h, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_refresh_due(c.last, c.now, c.waiting), c.due)
        << (c.now - t0).count() << " ns, waiting " << c.waiting;
}

class ThreadTest : public ::testing::Test {
 protected:
  ThreadTest() : cell(std::make_shared<EngineCell>(Engine(world.deps))) {}
  Engine& engine() { return cell->engine; }
  // The first lock section of a pass: the copies are taken under the engine lock.
  RefreshInputs locked_refresh_inputs() {
    std::lock_guard lock(cell->mutex);
    return refresh_inputs(engine());
  }
  // One pass as the loop makes it, after the tick's sleep; true when it refreshed.
  bool pass() {
    world.clock.advance(ENGINE_TICK);
    std::optional<MonoTime> before = state.last_refresh_at;
    engine_thread_pass(*cell, state);
    return state.last_refresh_at != before;
  }
  // The numbers (from 1) of the passes that refreshed, out of `count` passes.
  std::vector<int> refreshing_passes(int count) {
    std::vector<int> out;
    for (int n = 1; n <= count; ++n)
      if (pass()) out.push_back(n);
    return out;
  }

  EngineWorld world;
  SharedEngine cell;
  EngineThreadState state;
};

TEST_F(ThreadTest, RefreshesEveryTwoSecondsOrHalfASecondWhileAnExportIsAwaited) {
  // Passes come every 150 ms: the first refreshes at once, then more than 2 s must pass.
  EXPECT_EQ(refreshing_passes(29), (std::vector<int>{1, 15, 29}));
  engine().export_wait.waiting = true;
  EXPECT_EQ(refreshing_passes(12), (std::vector<int>{4, 8, 12}));
  engine().export_wait.waiting = false;
  EXPECT_EQ(refreshing_passes(14), (std::vector<int>{14}));
}

TEST_F(ThreadTest, BetweenRefreshesNothingIsReadFromTheDisk) {
  pass();
  write_recent_projects(world, {{"/p/", "Song.cpr"}});
  for (int n = 2; n <= 14; ++n) {
    pass();
    ASSERT_TRUE(engine().recent_projects.empty()) << "pass " << n;
  }
  uint64_t count = engine().change_count;
  EXPECT_TRUE(pass());
  ASSERT_EQ(engine().recent_projects.size(), 1u);
  EXPECT_EQ(engine().recent_projects[0].name, "Song.cpr");
  EXPECT_EQ(engine().change_count, count + 1);
}

TEST_F(ThreadTest, AStoredSessionIsPickedUpWhileSignedOut) {
  save_session(session_for("u9"), api_context(world.deps));
  pass();
  EXPECT_EQ(session_snapshot(engine()), session_for("u9"));
  EXPECT_EQ(world.threads_started(), 1u);  // its account refresh
}

TEST_F(ThreadTest, TheStoredSessionIsReadOnlyWhileSignedOut) {
  save_session(session_for("u9"), api_context(world.deps));
  RefreshInputs inputs;
  inputs.signed_in = true;
  EXPECT_FALSE(read_host_snapshot(world.deps, inputs).stored_session);
  inputs.signed_in = false;
  EXPECT_EQ(read_host_snapshot(world.deps, inputs).stored_session, session_for("u9"));
  // What the first lock section learns: somebody is signed in.
  replace_session(*engine().session, session_for("u1"));
  EXPECT_TRUE(locked_refresh_inputs().signed_in);
}

TEST_F(ThreadTest, RefreshInputsCopyTheProjectAndTheWait) {
  RefreshInputs none = locked_refresh_inputs();
  EXPECT_FALSE(none.signed_in);
  EXPECT_FALSE(none.project_folder);
  EXPECT_FALSE(none.project_path);
  EXPECT_FALSE(none.export_waiting);
  // Without a project path the first recent project is the current one.
  engine().recent_projects = {{"Song.cpr", "/p/Song.cpr"}};
  engine().export_wait.waiting = true;
  RefreshInputs recent = locked_refresh_inputs();
  EXPECT_EQ(recent.project_folder, std::filesystem::path("/p"));
  EXPECT_FALSE(recent.project_path);
  EXPECT_TRUE(recent.export_waiting);
  engine().project_path = "/q/Mix.cpr";
  RefreshInputs path = locked_refresh_inputs();
  EXPECT_EQ(path.project_folder, std::filesystem::path("/q"));
  EXPECT_EQ(path.project_path, "/q/Mix.cpr");
}

TEST_F(ThreadTest, TheSnapshotCarriesTheNewestExportAndWhetherTheProjectFileIsThere) {
  std::filesystem::path project = world.tmp / "p";
  write_file(project / "Song.cpr", "cpr");
  write_file(project / "Song.dawproject", "zip");
  RefreshInputs inputs;
  inputs.project_folder = project;
  inputs.project_path = (project / "Song.cpr").string();
  HostSnapshot snapshot = read_host_snapshot(world.deps, inputs);
  ASSERT_TRUE(snapshot.project_export);
  EXPECT_EQ(snapshot.project_export->folder, project);
  ASSERT_TRUE(snapshot.project_export->file);
  EXPECT_EQ(snapshot.project_export->file->path, (project / "Song.dawproject").string());
  EXPECT_EQ(snapshot.project_export->file->size, 3u);
  EXPECT_EQ(snapshot.project_path, inputs.project_path);
  EXPECT_TRUE(snapshot.project_file_exists);
  // A link is followed: to a file it counts, a dangling one does not.
  std::filesystem::create_symlink(project / "Song.cpr", project / "Link.cpr");
  std::filesystem::create_symlink(project / "Gone.cpr", project / "Dangling.cpr");
  struct Case {
    const char* name;
    bool exists;
  };
  for (const Case& c :
       {Case{"Link.cpr", true}, Case{"Dangling.cpr", false}, Case{"Missing.cpr", false}}) {
    inputs.project_path = (project / c.name).string();
    EXPECT_EQ(read_host_snapshot(world.deps, inputs).project_file_exists, c.exists) << c.name;
  }
  // A folder without exports: the pair with none; no current project: no pair at all.
  inputs.project_folder = world.tmp / "empty";
  snapshot = read_host_snapshot(world.deps, inputs);
  ASSERT_TRUE(snapshot.project_export);
  EXPECT_FALSE(snapshot.project_export->file);
  inputs.project_folder.reset();
  inputs.project_path.reset();
  snapshot = read_host_snapshot(world.deps, inputs);
  EXPECT_FALSE(snapshot.project_export);
  EXPECT_FALSE(snapshot.project_path);
  EXPECT_FALSE(snapshot.project_file_exists);
}

TEST_F(ThreadTest, AFaultyStepIsLoggedAndTheNextPassGoesOn) {
  // Saving the history after the first event needs a thread, which is refused: a fault of the
  // step, which leaves the second event in the channel.
  send_worker_event(engine().event_tx, TakeFailed{"r", "c", "x"});
  send_worker_event(engine().event_tx, CreateStage{"r", "s"});
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  uint64_t count = engine().change_count;
  pass();
  auto messages = world.log_messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "engine tick panicked; continuing"), 1);
  ASSERT_TRUE(cell->mutex.try_lock());  // the lock was released
  cell->mutex.unlock();
  EXPECT_EQ(engine().change_count, count + 1);  // the second event waits in the channel
  world.spawner.set_mode(RecordingSpawner::Mode::Keep);
  pass();
  EXPECT_EQ(engine().change_count, count + 2);
  messages = world.log_messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "engine tick panicked; continuing"), 1);
}

// Runs a hook at every sleep, with the sleep count and the time asked for.
class HookSleeper final : public Sleeper {
 public:
  using Hook = std::function<void(int, std::chrono::nanoseconds)>;
  explicit HookSleeper(Hook hook) : hook_(std::move(hook)) {}
  void sleep_for(std::chrono::nanoseconds d) override { hook_(++count_, d); }

 private:
  Hook hook_;
  int count_ = 0;
};

TEST(EngineThread, StepsUntilTheEngineIsGoneAndSurvivesAFaultyStep) {
  EngineWorld world;
  SharedEngine cell = std::make_shared<EngineCell>(Engine(world.deps));
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);  // the first step faults
  send_worker_event(cell->engine.event_tx, TakeFailed{"r", "c", "x"});
  send_worker_event(cell->engine.event_tx, CreateStage{"r", "s"});
  uint64_t count_at_start = cell->engine.change_count;
  uint64_t count_at_end = 0;
  HookSleeper sleeper([&](int n, std::chrono::nanoseconds) {
    if (n == 2) world.spawner.set_mode(RecordingSpawner::Mode::Keep);
    if (n == 3) {
      count_at_end = cell->engine.change_count;
      cell.reset();  // the last strong reference
    }
  });
  std::weak_ptr<EngineCell> weak = cell;
  engine_thread_loop(weak, sleeper);
  EXPECT_TRUE(weak.expired());
  auto messages = world.log_messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "engine tick panicked; continuing"), 1);
  EXPECT_EQ(count_at_end, count_at_start + 2);  // the second event, applied by the second step
}

TEST(EngineThread, EachPassSleepsATickFirst) {
  EngineWorld world;
  SharedEngine cell = std::make_shared<EngineCell>(Engine(world.deps));
  std::vector<std::chrono::nanoseconds> sleeps;
  std::vector<uint64_t> counts;
  HookSleeper sleeper([&](int n, std::chrono::nanoseconds d) {
    sleeps.push_back(d);
    counts.push_back(cell->engine.change_count);
    send_worker_event(cell->engine.event_tx, CreateStage{"r", "s"});
    if (n == 4) cell.reset();
  });
  engine_thread_loop(cell, sleeper);
  EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(4, ENGINE_TICK));
  // A step after each of the first three sleeps, none after the last.
  EXPECT_EQ(counts, (std::vector<uint64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace quenlo
