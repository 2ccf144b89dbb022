// Creating the engine: start-up from the data folder, its repairs and timed lines, the one
// engine per process, and the engine thread started with only a weak reference.
#include "engine/engine_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "api/session_store.h"
#include "engine_fixture.h"
#include "hostile_files.h"
#include "jobs/studio_links.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;

// Every reading of the monotonic clock lies `step` after the previous one, so each timed
// start-up step seems to take exactly that long.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::nanoseconds step) : step_(step) {}
  // The count goes up before it is used: with a step of 6 ms the readings are 6, 12, 18 ms, and a
  // start and an end reading next to each other are 6 ms apart.
  MonoTime mono_now() const override { return MonoTime(step_ * ++ticks_); }
  WallTime wall_now() const override { return WallTime(std::chrono::hours(500000)); }

 private:
  std::chrono::nanoseconds step_;
  // Mutable because reading the clock is a const operation, and atomic so that readings from
  // several threads still get different ticks.
  mutable std::atomic<long> ticks_{0};
};

// Counts lines, not occurrences: a line that holds the text twice counts once.
size_t count_containing(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

// Tells whether a file was replaced even when its contents are the same. A file that is missing
// gives 0.
ino_t inode_of(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(EngineStart, AnEmptyDataFolderGivesDefaultsAndCreatesNoRecordFiles) {
  EngineWorld world;
  Engine engine = new_engine(world.deps);
  EXPECT_EQ(engine.settings, Settings{});
  EXPECT_TRUE(engine.links.empty());
  EXPECT_TRUE(engine.chats.chats.empty());
  EXPECT_EQ(engine.chats.version, 0u);
  EXPECT_FALSE(session_snapshot(engine));
  EXPECT_EQ(engine.change_count, 2u);
  EXPECT_EQ(world.threads_started(), 0u);  // no account refresh without a stored session
  // The log is the only file a first start leaves: the defaults are held in memory and not written
  // out.
  EXPECT_EQ(folder_names(world.data()), std::vector<std::string>{"quenlo.log"});
  // The world's clock stands still, so each step measures no time at all. The lines found here are
  // therefore those written however quick the step was.
  auto lines = world.log_lines();
  for (const char* label :
       {"engine: Lyvo sign-in read from the Keychain took", "engine: Create history read took",
        "engine: Cubase installs found took", "engine: Cubase's recent projects read took"})
    EXPECT_EQ(count_containing(lines, label), 1u) << label;
  // Quick steps of the two small records write no line.
  EXPECT_EQ(count_containing(lines, "engine: settings read"), 0u);
  EXPECT_EQ(count_containing(lines, "engine: prepared projects read"), 0u);
}

TEST(EngineStart, SmallRecordsAreTimedOnlyFromFiveMilliseconds) {
  // The two steps lie on either side of the limit: at 2 ms the small records write no line, at 6
  // ms each writes one. The history line is there both times, as it has no limit.
  for (auto [step, want] : {std::pair{2ms, 0u}, std::pair{6ms, 1u}}) {
    EngineWorld world;
    SteppingClock clock(step);
    (void)new_engine(
        world.deps_on(Seams{clock, world.sleeper, world.env, world.spawner, world.tools,
                            world.opener, system_socket_wait(), system_waiter()}));
    auto lines = world.log_lines();
    EXPECT_EQ(count_containing(lines, "engine: settings read took"), want);
    EXPECT_EQ(count_containing(lines, "engine: prepared projects read took"), want);
    EXPECT_EQ(count_containing(lines, "engine: Create history read took"), 1u);
  }
}

TEST(EngineStart, ARelativeStudioLinkIsRepairedOnceAndWrittenBackOnce) {
  EngineWorld world;
  LinkedProject old;
  old.cpr_path = "/p/Song.cpr";
  old.studio_url = "/studio/abc123";
  save_links_to(world.data(), {old});
  // Taken after the test's own save, so that any later difference comes from the engine's start.
  ino_t before = inode_of(world.data() / "linked-projects.json");

  Engine first = new_engine(world.deps);
  ASSERT_EQ(first.links.size(), 1u);
  EXPECT_EQ(first.links[0].studio_project_id, "abc123");
  EXPECT_EQ(first.links[0].studio_url,
            absolute_web_url("/studio/abc123", world.deps.service.web_base));
  EXPECT_TRUE(first.links[0].studio_url.starts_with("https://"));
  // The repaired link must be in the file as well as in memory, or each later start would have to
  // repair it again.
  EXPECT_EQ(load_links_from(world.data()), first.links);
  ino_t rewritten = inode_of(world.data() / "linked-projects.json");
  EXPECT_NE(rewritten, before);

  Engine second = new_engine(world.deps);
  EXPECT_EQ(second.links, first.links);
  // A second save would write the same contents, so reading the file could not show it; the
  // unchanged inode does.
  EXPECT_EQ(inode_of(world.data() / "linked-projects.json"), rewritten);  // not written
}

TEST(EngineStart, RepairLinksTakesTheIdFromTheOldLink) {
  // One link for each case: the id in a query, an id already known, and a link without an id. The
  // id of the second link must stay \"already\" although its address ends in \"keep\".
  std::vector<LinkedProject> links(3);
  links[0].studio_url = "/studio?project_id=p9";
  links[1].studio_url = "https://lyvo.example/studio/keep";
  links[1].studio_project_id = "already";
  links[2].studio_url = "/studio";  // no id in it, but made absolute
  EXPECT_TRUE(repair_links(links, "https://web.example"));
  EXPECT_EQ(links[0].studio_project_id, "p9");
  EXPECT_EQ(links[0].studio_url, "https://web.example/studio?project_id=p9");
  EXPECT_EQ(links[1].studio_project_id, "already");
  EXPECT_EQ(links[1].studio_url, "https://lyvo.example/studio/keep");
  EXPECT_EQ(links[2].studio_project_id, "");
  EXPECT_EQ(links[2].studio_url, "https://web.example/studio");
  // The result says whether anything changed. A second pass over repaired links finds nothing to
  // do, which is what keeps the engine from saving at each start.
  EXPECT_FALSE(repair_links(links, "https://web.example"));
}

// Stores the history, starts an engine on it and gives back a copy of what the engine holds, since
// the engine itself ends with this function. The repairs are made in memory only: the file must
// keep its bytes.
Chats start_with_history(EngineWorld& world, const Chats& chats) {
  auto text = chats_document(chats);
  EXPECT_TRUE(text.has_value());
  write_bytes(world.data() / "chats.json", *text);
  std::string before = *text;
  Engine engine = new_engine(world.deps);
  EXPECT_EQ(read_bytes(world.data() / "chats.json"), before) << "not written back at start-up";
  return engine.chats;
}

TEST(EngineStart, UnfinishedRunsAreRepaired) {
  const std::string stopped = "This run stopped when the app closed.";
  struct Case {
    const char* name;
    Request in;
    std::optional<std::string> error;
    std::vector<TakeStatus> statuses;
  };
  Request all_pending = request("a", {take("1"), take("2"), take("3")});
  all_pending.error = "older error";
  // One usable take is enough for the run to count as a success: the other two become failed, but
  // the request gets no error.
  Request one_ready = request("b", {take("1"), take("2", kReady, "/w.wav"), take("3")});
  // An interrupted add is decided by the path. Take 1 has a WAV and goes back to Ready, so it can
  // be added again; take 2 has none and becomes failed.
  Request finished = request("c", {take("1", kAdding, "/w.wav"), take("2", kAdding)});
  finished.done = true;
  Request empty = request("d");
  // Pending takes become failed in each case. The request gets the stop message when no take is
  // ready, and in the first case it replaces the older error; a request without takes counts as
  // having none ready.
  const Case cases[] = {
      {"three pending takes",
       all_pending,
       stopped,
       {TakeStatus::failed("Stopped"), TakeStatus::failed("Stopped"),
        TakeStatus::failed("Stopped")}},
      {"one take ready",
       one_ready,
       std::nullopt,
       {TakeStatus::failed("Stopped"), kReady, TakeStatus::failed("Stopped")}},
      {"finished, takes still adding",
       finished,
       std::nullopt,
       {kReady, TakeStatus::failed("Stopped")}},
      {"no takes at all", empty, stopped, {}},
  };
  for (const Case& c : cases) {
    EngineWorld world;
    Chats chats;
    // An arbitrary number that must come back as it is: the repair does not count as a new version
    // of the history.
    chats.version = 7;
    chats.chats = {chat({c.in})};
    Chats got = start_with_history(world, chats);
    EXPECT_EQ(got.version, 7u) << c.name;
    ASSERT_EQ(got.chats.size(), 1u) << c.name;
    const Request& r = got.chats[0].requests.at(0);
    EXPECT_TRUE(r.done) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // The loop below indexes both lists by the same number, so a different length has to end the
    // test here.
    ASSERT_EQ(r.takes.size(), c.statuses.size()) << c.name;
    for (size_t i = 0; i < c.statuses.size(); ++i)
      EXPECT_EQ(r.takes[i].status, c.statuses[i]) << c.name;
  }
}

// A pipe in a record's place would hold start-up (and the host's main thread waiting for the
// engine) until a writer came; a device would never end. Each is read as a missing file.
TEST(EngineStart, RecordFilesThatAreNoRegularFilesGiveDefaultsWithoutWaiting) {
  for (const auto& c : hostile_shapes()) {
    EngineWorld world;
    const std::filesystem::path prefs =
        world.tmp / "home" / "Library" / "Preferences" / "Cubase 14";
    std::filesystem::create_directories(prefs);
    for (const auto& file :
         {world.data() / "settings.json", world.data() / "chats.json",
          world.data() / "linked-projects.json", world.data() / ".session", prefs / "Defaults.xml"})
      make_shape(file, c.shape);
    // Declared outside the timed call so that the engine built inside it can still be looked at
    // afterwards.
    std::unique_ptr<Engine> engine;
    ASSERT_TRUE(
        returns_within([&] { engine.reset(new Engine(new_engine(world.deps))); }, world.tmp.path()))
        << c.name;
    EXPECT_EQ(engine->settings, Settings{}) << c.name;
    EXPECT_TRUE(engine->links.empty()) << c.name;
    EXPECT_TRUE(engine->chats.chats.empty()) << c.name;
    EXPECT_FALSE(session_snapshot(*engine)) << c.name;
    EXPECT_TRUE(engine->recent_projects.empty()) << c.name;
    // The session file is one of the replaced records, so there is no session and therefore no
    // account to refresh.
    EXPECT_EQ(world.threads_started(), 0u) << c.name;
  }
}

TEST(EngineStart, AStoredSessionIsTakenUpAndItsAccountRefreshed) {
  EngineWorld world;
  save_session(session_for("ada"), api_context(world.deps));
  Engine engine = new_engine(world.deps);
  EXPECT_EQ(session_snapshot(engine), session_for("ada"));
  // The one thread is the account refresh. The demo tests rely on this count to show that their
  // own session starts none.
  EXPECT_EQ(world.threads_started(), 1u);
  EXPECT_EQ(engine.change_count, 2u);
}

TEST(EngineStart, CreateEngineStartsTheEngineThread) {
  EngineWorld world;
  SharedEngine engine = create_engine(world.deps);
  EXPECT_EQ(world.spawner.names(), std::vector<std::string>{"lyvo-quenlo-engine"});
  EXPECT_EQ(count_containing(world.log_lines(), "engine: created ("), 1u);
  EXPECT_FALSE(engine->engine.demo);
  // The thread holds only a weak reference: once the engine is gone, the loop ends.
  engine.reset();
  // The spawner only kept the thread's body; it runs here, on the test's thread. The reset has to
  // come first, because the missing engine is what lets the body return.
  EXPECT_EQ(world.spawner.run_kept(), 1u);
  // Time on the test's sleeper, so the test does not really wait for it.
  EXPECT_EQ(world.sleeper.total_slept(), 150ms);
}

TEST(EngineStart, WithoutItsThreadTheEngineIsReturnedAllTheSame) {
  EngineWorld world;
  // Must be set before create_engine, which is the call that asks for the thread.
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  SharedEngine engine = create_engine(world.deps);
  ASSERT_NE(engine, nullptr);
  // The count a normal start reaches, so the engine has gone through its start-up and is not a
  // bare one.
  EXPECT_EQ(engine->engine.change_count, 2u);
}

TEST(EngineStart, TheDemoEngineNeedsBothVariables) {
  struct Case {
    bool data_var;
    std::string demo;
    bool demo_engine;
  };
  // Only the first two rows have both the data folder variable and a valid word. The last word is
  // no UTF-8 and is treated as if the variable were not set, not as an unknown scenario.
  const Case cases[] = {
      {true, "listen", true}, {true, "", true}, {false, "listen", false}, {true, "\xFF", false}};
  for (const Case& c : cases) {
    EngineWorld world;
    world.env.set("LYVO_QUENLO_DEMO", c.demo);
    // Taken away after the world has set it up. HOME still points into the temporary folder.
    if (!c.data_var) world.env.unset(DATA_DIR_VAR);
    SharedEngine engine = create_engine(world.deps);
    EXPECT_EQ(engine->engine.demo, c.demo_engine) << c.demo;
    // Also shows that an engine without the demo puts no Demo Song project into the data folder.
    EXPECT_EQ(std::filesystem::exists(world.data() / "Demo Song" / "Demo Song.cpr"), c.demo_engine)
        << c.demo;
    EXPECT_EQ(engine_data_dir(world.deps) == world.data(), c.data_var);
  }
}

TEST(EngineStart, TwoFirstCallersGetOneEngineAndOneSetOfStartUpLines) {
  EngineWorld world;
  EngineSlot slot;
  // Holds both threads back until they are running, so that their first calls fall as close
  // together as possible.
  std::atomic<bool> go{false};
  // Each thread writes its own element and the test reads them only after both joins, so no lock
  // is needed.
  SharedEngine got[2];
  auto caller = [&](int i) {
    while (!go.load()) std::this_thread::yield();
    got[i] = slot.get([&] { return create_engine(world.deps); });
  };
  std::thread a(caller, 0), b(caller, 1);
  go = true;
  a.join();
  b.join();
  ASSERT_NE(got[0], nullptr);
  // Pointer equality means the same engine and not just an equal one. The single log lines below
  // show that the losing caller did not build a second engine and drop it.
  EXPECT_EQ(got[0], got[1]);
  auto lines = world.log_lines();
  EXPECT_EQ(count_containing(lines, "engine: created ("), 1u);
  EXPECT_EQ(count_containing(lines, "engine: Create history read"), 1u);
  EXPECT_EQ(world.spawner.names(), std::vector<std::string>{"lyvo-quenlo-engine"});
  // A filled slot does not take the result of a later caller's function: this one would give null,
  // yet the first engine comes back.
  EXPECT_EQ(slot.get([]() -> SharedEngine { return nullptr; }), got[0]);
}

}  // namespace
}  // namespace quenlo
