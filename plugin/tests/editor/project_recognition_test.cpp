// Storing a read of Cubase's windows in the engine, publishing the project's path for the
// automation, and the fresh start of the automatic Prepare after the window opens.
#include "editor/project_recognition.h"

#include <gtest/gtest.h>

#include "editor/known_project_path.h"
#include "engine/engine_fixture.h"

namespace quenlo {
namespace {

using Opt = std::optional<std::string>;

// One world and one engine for each test. The engine is built from the world's deps, so the world
// has to stay declared before it.
class Recognition : public ::testing::Test {
 protected:
  Recognition() : engine(world.deps) {}
  test::EngineWorld world;
  Engine engine;
};

// The result of store_project_window, the change count and the stored values have to agree. A read
// that changes nothing must not raise the count, or repeated reads of the same window would look
// like news.
TEST_F(Recognition, StoresOnlyWhatChanged) {
  struct Case {
    const char* what;
    Opt had_path, had_title;
    ProjectWindowRead read;
    bool changed;
  };
  // Paths are compared by component, so "/p//./Song.cpr" equals "/p/Song.cpr" and the old spelling
  // stays stored. Letter case still counts, and titles are compared as plain text.
  const Case cases[] = {
      {"the same path and title again",
       "/p/Song.cpr",
       "Song.cpr",
       {"/p/Song.cpr", "Song.cpr"},
       false},
      {"the same path by its components", "/p/Song.cpr", "T", {"/p//./Song.cpr", "T"}, false},
      {"a path in another letter case", "/p/Song.cpr", "T", {"/p/song.cpr", "T"}, true},
      {"only the title changed", "/p/Song.cpr", "Song.cpr", {"/p/Song.cpr", "Song.cpr *"}, true},
      {"the path went away", "/p/Song.cpr", "T", {std::nullopt, "T"}, true},
      {"a path appeared", std::nullopt, "T", {"/p/Song.cpr", "T"}, true},
      {"the title went away", "/p/Song.cpr", "T", {"/p/Song.cpr", std::nullopt}, true},
      {"nothing before, nothing now", std::nullopt, std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    // The rows share one engine, so each one sets path, title and error anew; a changed row before
    // it has cleared the error. The count isn't put back, so it is read again for each row.
    engine.project_path = c.had_path;
    engine.window_title = c.had_title;
    engine.prepare_error = "Lyvo is busy.";
    uint64_t count = engine.change_count;
    EXPECT_EQ(store_project_window(engine, c.read), c.changed) << c.what;
    EXPECT_EQ(engine.change_count, count + (c.changed ? 1 : 0)) << c.what;
    // A change replaces both values and clears the last Prepare error; no change writes nothing.
    EXPECT_EQ(engine.project_path, c.changed ? c.read.found_path : c.had_path) << c.what;
    EXPECT_EQ(engine.window_title, c.changed ? c.read.found_title : c.had_title) << c.what;
    EXPECT_EQ(engine.prepare_error.has_value(), !c.changed) << c.what;
  }
}

// In the demo a read of the windows is refused entirely, while publishing takes the engine's own
// path as usual.
TEST_F(Recognition, TheDemoKeepsItsProjectButThePathIsStillPublished) {
  engine.demo = true;
  engine.project_path = "/demo/Demo Song.cpr";
  uint64_t count = engine.change_count;
  EXPECT_FALSE(store_project_window(engine, {"/p/Other.cpr", "Other.cpr"}));
  EXPECT_EQ(engine.project_path, "/demo/Demo Song.cpr");
  EXPECT_EQ(engine.change_count, count);
  Guarded<Opt> slot;
  publish_known_project_path(engine, slot);
  EXPECT_EQ(slot.get(), "/demo/Demo Song.cpr");
}

// The slot is overwritten on each publish, also with nothing: an old path left standing would send
// the automation to a project that is no longer open.
TEST_F(Recognition, ThePublishedPathFollowsTheCurrentProject) {
  Guarded<Opt> slot;
  slot.set("/old/Old.cpr");
  publish_known_project_path(engine, slot);
  EXPECT_EQ(slot.get(), std::nullopt);  // no project known
  engine.project_path = "/p/Song.cpr";
  publish_known_project_path(engine, slot);
  EXPECT_EQ(slot.get(), "/p/Song.cpr");
  // A window title naming a recent project, with no represented file.
  engine.project_path.reset();
  // Without a path the project is found by name: "Live" from the title matches the recent
  // "Live.cpr", not the first entry of the list, and its path is published.
  engine.window_title = "Cubase Pro Project - Live";
  engine.recent_projects = {{"Other.cpr", "/q/Other.cpr"}, {"Live.cpr", "/q/Live.cpr"}};
  publish_known_project_path(engine, slot);
  EXPECT_EQ(slot.get(), "/q/Live.cpr");
  // The process-wide slot is the one the automation reads.
  publish_known_project_path(engine, KNOWN_PROJECT_PATH);
  EXPECT_EQ(KNOWN_PROJECT_PATH.get(), "/q/Live.cpr");
}

// The reset forgets the tried projects, the stop and the error together, so that automatic Prepare
// can start over. It must not happen while a Prepare or an export is under way, in the demo, or
// with automatic Prepare off.
TEST_F(Recognition, WindowOpenReset) {
  struct Case {
    const char* what;
    void (*set)(Engine&);
    bool resets;
  };
  const Case cases[] = {
      {"nothing under way", [](Engine&) {}, true},
      {"demo", [](Engine& e) { e.demo = true; }, false},
      {"automatic Prepare off", [](Engine& e) { e.settings.auto_prepare = false; }, false},
      {"a Prepare runs",
       [](Engine& e) {
         e.prepare = PrepareState{"Uploading", nullptr, 0.5f};
       },
       false},
      {"waiting for the export", [](Engine& e) { e.export_wait.waiting = true; }, false},
      {"the export is being asked for", [](Engine& e) { e.export_requested = true; }, false},
  };
  for (const auto& c : cases) {
    // A reset changes the engine, so each row gets a new one.
    Engine e(world.deps);
    e.settings.auto_prepare = true;
    e.auto_prepare_tried = {"/p/Song.cpr"};
    e.auto_prepare_stop = "Prepare was cancelled.";
    e.prepare_error = "Lyvo is busy.";
    // Runs after the common setup, so that a row can take back part of it, such as auto_prepare.
    c.set(e);
    uint64_t count = e.change_count;
    EXPECT_EQ(window_open_reset(e), c.resets) << c.what;
    EXPECT_EQ(e.auto_prepare_tried.empty(), c.resets) << c.what;
    EXPECT_EQ(e.auto_prepare_stop.has_value(), !c.resets) << c.what;
    EXPECT_EQ(e.prepare_error.has_value(), !c.resets) << c.what;
    // The whole reset counts as one change, although it clears three things.
    EXPECT_EQ(e.change_count, count + (c.resets ? 1 : 0)) << c.what;
  }
}

}  // namespace
}  // namespace quenlo
