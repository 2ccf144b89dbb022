// The DAWproject export driven against the simulated DAW on virtual time: the press, its
// retries while greyed out, the options dialog confirmed, the save panel answered, the progress
// window kept out of sight and given back, and the failures with their texts.
#include "mac/export_automation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_fixture.h"
#include "engine/export_wait.h"
#include "mac/export_window_watch.h"
#include "mac/menu_access.h"
#include "mac/panel_answers.h"
#include "sim_host.h"
#include "test_objects.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kHiddenLine =
    "export window: \u201CExporting DAWproject\u201D made transparent and moved away (x=-32000) ";
constexpr const char* kExportItem = "File \u203A Export \u203A DAWproject\u2026";

// Runs the thread's body at once on the caller's thread.
struct InlineSpawner : ThreadSpawner {
  std::expected<void, std::string> spawn(const std::string& name,
                                         std::function<void()> body) override {
    names.push_back(name);
    body();
    return {};
  }
  std::vector<std::string> names;
};

struct ExportAutomation : ::testing::Test {
  void SetUp() override { test::install_panel_hooks_for_tests(); }
  void TearDown() override {
    end_export_window_watch("test ended");
    clear_pending_save_answer();
  }
  daw_sim::Config config(daw_sim::Faults faults = {}) {
    daw_sim::Config c;
    c.project_path = folder.path() / "Song.cpr";
    c.export_source = QUENLO_SIM_DAWPROJECT;
    c.faults = std::move(faults);
    return c;
  }
  std::string target() const { return (folder.path() / "Song.dawproject").string(); }
  // Asks for the export and returns the outcomes the completion received.
  std::shared_ptr<std::vector<ExportOutcome>> ask(test::SimHost& host) {
    KNOWN_PROJECT_PATH.set((folder.path() / "Song.cpr").string());
    auto outcomes = std::make_shared<std::vector<ExportOutcome>>();
    // The host's seams, with the export thread run in place.
    const Seams& h = host.seams;
    const Seams seams{h.clock, h.sleeper, h.env, spawner, h.tools, h.opener, h.sockets, h.waiter};
    EXPECT_TRUE(spawn_export_thread(
        seams, target(), [outcomes](const ExportOutcome& o) { outcomes->push_back(o); }));
    return outcomes;
  }
  test::DataFolder folder;
  InlineSpawner spawner;
};

TEST(ExportFilePath, TheProjectStemNamesTheExportBesideIt) {
  EXPECT_EQ(export_file_path("/P/Song.cpr"), "/P/Song.dawproject");
  EXPECT_EQ(export_file_path("/P/My.Song.cpr"), "/P/My.Song.dawproject");
  EXPECT_EQ(export_file_path("/P/"), "/P/Project.dawproject");
}

TEST_F(ExportAutomation, EndToEndTheExportLandsBesideTheProjectWithItsWindowHidden) {
  test::SimHost host(config());
  test::write_file(target(), "earlier");
  auto outcomes = ask(host);
  EXPECT_EQ(spawner.names, std::vector<std::string>{"lyvo-quenlo-export"});
  host.loop().run_for(seconds(12));
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(outcomes->front(), std::nullopt);
  // The dialog was confirmed by the plug-in's Return, and the save panel never showed.
  EXPECT_EQ(host.daw->events("dialog: Export Options confirmed").size(), 1u);
  EXPECT_TRUE(host.daw->events("save panel").empty());
  EXPECT_EQ(test::read_file(target()), test::read_file(QUENLO_SIM_DAWPROJECT));
  EXPECT_FALSE(std::filesystem::exists(target() + ".earlier-1"));
  EXPECT_EQ(host.log("export: confirming Cubase's dialog \u201CExport Options\u201D").size(), 1u);
  // Hidden by the ordering replacement, before it showed.
  auto hidden = host.log(kHiddenLine);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].find("by the 15 ms check"), std::string::npos);
  EXPECT_EQ(host.log("prepare: exporting with Cubase's active window").size(), 1u);
  EXPECT_TRUE(host.log("prepare: File \u203A Export \u203A DAWproject is greyed").empty());
  // The window went with the finished export, and the watch ended 1.5 s after it was last seen.
  host.loop().run_for(seconds(3));
  std::lock_guard lock(export_window_watch().mutex);
  EXPECT_FALSE(export_window_watch().watch.has_value());
}

// A project named with "DAWproject" has a window whose title says so: shown before the export,
// it is not the progress window, and it stays where it was, opaque, through the whole export; the
// progress window is still hidden, and the watch still ends once that has gone.
TEST_F(ExportAutomation, AWindowShownBeforeThePressIsNeverHiddenWhateverItsTitle) {
  daw_sim::Config c = config();
  c.window_title = "Cubase Pro Project - Song from DAWproject";
  test::SimHost host(c);
  auto outcomes = ask(host);
  appkit::Window* project = nullptr;
  for (const auto& w : appkit::app().windows())
    if (w->title == c.window_title) project = w.get();
  ASSERT_NE(project, nullptr);
  for (int step = 0; step < 150; ++step) {
    host.loop().run_for(milliseconds(100));
    ASSERT_EQ(project->alpha, 1.0) << step;
    ASSERT_EQ(project->frame().origin.x, 0.0) << step;
  }
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(outcomes->front(), std::nullopt);
  EXPECT_EQ(test::read_file(target()), test::read_file(QUENLO_SIM_DAWPROJECT));
  EXPECT_EQ(host.log("export window: ").size(), 1u);
  EXPECT_EQ(host.log(kHiddenLine).size(), 1u);
  std::lock_guard lock(export_window_watch().mutex);
  EXPECT_FALSE(export_window_watch().watch.has_value());
}

// From the Prepare: the engine's project exported through the simulated DAW, the completion
// starting the engine's wait, which then finds the finished export beside the project.
TEST_F(ExportAutomation, ThePreparesExportReachesTheEnginesWait) {
  test::SimHost host(config());
  test::EngineWorld world;
  auto engine = std::make_shared<EngineCell>(Engine(world.deps));
  EXPECT_EQ(start_prepare_export(engine), kSaveProjectFirst);  // no project yet
  EXPECT_EQ(world.threads_started(), 0u);
  {
    std::lock_guard lock(engine->mutex);
    engine->engine.project_path = (folder.path() / "Song.cpr").string();
    engine->engine.project_file_exists = true;
  }
  test::write_file(folder.path() / "Song.cpr", "cubase");
  KNOWN_PROJECT_PATH.set((folder.path() / "Song.cpr").string());
  EXPECT_EQ(start_prepare_export(engine), std::nullopt);
  {
    std::lock_guard lock(engine->mutex);
    EXPECT_TRUE(engine->engine.export_requested);
  }
  ASSERT_EQ(world.spawner.names(), std::vector<std::string>{"lyvo-quenlo-export"});
  world.spawner.run_kept();
  host.loop().run_for(seconds(12));
  std::lock_guard lock(engine->mutex);
  const Engine& e = engine->engine;
  EXPECT_FALSE(e.export_requested);
  EXPECT_TRUE(e.export_wait.waiting);
  EXPECT_EQ(e.prepare_error, std::nullopt);
  auto found = find_project_export(e, (folder.path() / "Song.cpr").string());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, target());
  EXPECT_EQ(found->size, test::read_file(QUENLO_SIM_DAWPROJECT).size());
}

TEST_F(ExportAutomation, AFailedPrepareExportTellsTheUserWhatToDoInstead) {
  struct Case {
    const char* name;
    bool automatic;
    bool refuse_thread;  // else the DAWproject item is missing
    std::string error;
  };
  const Case cases[] = {
      {"no item", false, false, "File \u203A Export \u203A DAWproject wasn't found."},
      {"no item, automatic", true, false, "File \u203A Export \u203A DAWproject wasn't found."},
      // Nothing else would ever end the request that the editor shows as getting ready.
      {"no export thread", true, true, "Quenlo couldn't start its export thread."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    daw_sim::Faults faults;
    if (!c.refuse_thread) faults.missing.insert(kExportItem);
    test::SimHost host(config(faults));
    test::EngineWorld world;
    if (c.refuse_thread) world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
    auto engine = std::make_shared<EngineCell>(Engine(world.deps));
    {
      std::lock_guard lock(engine->mutex);
      engine->engine.project_path = (folder.path() / "Song.cpr").string();
      engine->engine.project_file_exists = true;
      engine->engine.settings.auto_prepare = c.automatic;
    }
    test::write_file(folder.path() / "Song.cpr", "cubase");
    EXPECT_EQ(start_prepare_export(engine), std::nullopt);
    world.spawner.run_kept();
    host.loop().run_for(seconds(1));
    std::lock_guard lock(engine->mutex);
    const std::string text = c.error +
                             " Choose File \u203A Export \u203A DAWproject in Cubase and save it "
                             "next to your project; Quenlo picks it up.";
    EXPECT_EQ(engine->engine.prepare_error, text);
    EXPECT_EQ(engine->engine.auto_prepare_stop,
              c.automatic ? std::optional<std::string>(text) : std::nullopt);
    EXPECT_FALSE(engine->engine.export_requested);
    EXPECT_FALSE(engine->engine.export_wait.waiting);
  }
}

TEST_F(ExportAutomation, AGreyedCommandIsLookedAtAgainEvery250Ms) {
  daw_sim::Faults faults;
  faults.greyed[kExportItem] = milliseconds(400);  // enabled at the third look
  test::SimHost host(config(faults));
  auto outcomes = ask(host);
  host.loop().run_for(seconds(12));
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(outcomes->front(), std::nullopt);
  EXPECT_EQ(host.log("prepare: File \u203A Export \u203A DAWproject is greyed out").size(), 1u);
  EXPECT_EQ(host.log("prepare: File \u203A Export \u203A DAWproject became available after 500 "
                     "ms")
                .size(),
            1u);
  EXPECT_EQ(test::read_file(target()), test::read_file(QUENLO_SIM_DAWPROJECT));
}

TEST_F(ExportAutomation, ACommandGreyedForGoodFailsAfter41LooksWithoutPreparingAnything) {
  daw_sim::Faults faults;
  faults.greyed[kExportItem] = std::chrono::nanoseconds::max();
  test::SimHost host(config(faults));
  test::write_file(target(), "earlier");
  auto outcomes = ask(host);
  host.loop().run_for(milliseconds(9900));
  EXPECT_TRUE(outcomes->empty());  // the 41st look is at 10 s
  host.loop().run_for(milliseconds(200));
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(outcomes->front(), "File \u203A Export \u203A DAWproject stayed greyed out in Cubase.");
  EXPECT_FALSE(PENDING_SAVE_ANSWER.get().has_value());
  std::lock_guard lock(export_window_watch().mutex);
  EXPECT_FALSE(export_window_watch().watch.has_value());
  // The earlier export is back in its place.
  EXPECT_EQ(test::read_file(target()), "earlier");
}

TEST_F(ExportAutomation, MissingMenusAnswerTheirTexts) {
  struct Case {
    std::string missing;
    std::string error;
  };
  const Case cases[] = {
      {"File \u203A Export \u203A DAWproject\u2026",
       "File \u203A Export \u203A DAWproject wasn't found."},
  };
  for (const Case& c : cases) {
    daw_sim::Faults faults;
    faults.missing.insert(c.missing);
    test::SimHost host(config(faults));
    auto outcomes = ask(host);
    host.loop().run_for(seconds(1));
    ASSERT_EQ(outcomes->size(), 1u) << c.missing;
    EXPECT_EQ(outcomes->front(), c.error);
  }
}

// The host's delegate takes its menus apart while the export searches them: the search goes on
// in the menus it holds, and the second look before the press finds the item gone.
TEST_F(ExportAutomation, MenusTakenApartDuringTheSearchEndInTheirError) {
  struct Case {
    const char* name;
    bool export_menu;  // its delegate empties the File menu; else the File menu's empties the bar
    std::string error;
  };
  const Case cases[] = {
      {"the bar emptied", false, "Cubase's File menu wasn't found."},
      {"the File menu emptied", true, "File \u203A Export wasn't found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimHost host(config());
    test::ActionTarget delegate(test::unique_class("ExportMenuBreaker"), {});
    appkit::Menu* bar = appkit::app().main_menu.get();
    appkit::Menu* file = find_menu_item_by_prefix(bar, "File")->submenu.get();
    appkit::Menu* exports = find_menu_item_by_prefix(file, "Export")->submenu.get();
    appkit::Menu* emptied = c.export_menu ? file : bar;
    (c.export_menu ? exports : file)->delegate = delegate.object;
    delegate.on_menu_needs_update = [emptied](appkit::Menu&) { emptied->remove_all_items(); };
    auto outcomes = ask(host);
    host.loop().run_for(seconds(1));
    ASSERT_EQ(outcomes->size(), 1u);
    EXPECT_EQ(outcomes->front(), c.error);
    EXPECT_FALSE(PENDING_SAVE_ANSWER.get().has_value());
    EXPECT_TRUE(host.daw->events("dialog: Export Options shown").empty());
  }
}

TEST_F(ExportAutomation, AStalledExportGivesItsWindowBackAfter20SWithoutProgress) {
  daw_sim::Faults faults;
  faults.export_stalls_at = 0.5;
  test::SimHost host(config(faults));
  ask(host);
  host.loop().run_for(seconds(10));
  EXPECT_TRUE(host.log("export window: put back").empty());
  host.loop().run_for(seconds(20));
  EXPECT_EQ(host.log("export window: put back (no progress for 20 s)").size(), 1u);
  // Still shown and left visible: the watch goes on until its own end.
  bool visible_in_place = false;
  for (const auto& w : appkit::app().windows())
    if (w->title == "Exporting DAWproject")
      visible_in_place = w->visible && w->alpha == 1.0 && w->frame().origin.x > 0;
  EXPECT_TRUE(visible_in_place);
}

TEST_F(ExportAutomation, AWindowThatStaysEndsTheWatchAfter1200S) {
  daw_sim::Faults faults;
  faults.export_stalls_at = 0.5;  // the progress window stays for good
  daw_sim::Config c = config(faults);
  c.block_period = std::chrono::seconds(1);  // few audio blocks over the long wait
  test::SimHost host(c);
  ask(host);
  host.loop().run_for(seconds(1190));
  {
    std::lock_guard lock(export_window_watch().mutex);
    ASSERT_TRUE(export_window_watch().watch.has_value());
    EXPECT_TRUE(export_window_watch().watch->stop_hiding);
  }
  host.loop().run_for(seconds(15));
  std::lock_guard lock(export_window_watch().mutex);
  EXPECT_FALSE(export_window_watch().watch.has_value());
}

TEST_F(ExportAutomation, AWindowTitledAfterItShowsIsHiddenByThe15MsCheck) {
  daw_sim::Faults faults;
  faults.export_window_titled_late = true;
  test::SimHost host(config(faults));
  ask(host);
  host.loop().run_for(seconds(12));
  // The replacement could not tell it apart; the watcher hid it.
  auto hidden = host.log(kHiddenLine);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].find("before it was shown"), std::string::npos);
}

// The window server refuses to move the progress window: it stays visible and opaque where it
// was, is logged once, and the watch leaves it alone from then on.
TEST_F(ExportAutomation, AWindowThatRefusesToMoveStaysVisibleAndIsLoggedOnce) {
  daw_sim::Faults faults;
  faults.export_window_immovable = true;
  faults.export_stalls_at = 0.5;  // the window stays up for the watcher's looks
  test::SimHost host(config(faults));
  ask(host);
  host.loop().run_for(seconds(6));
  EXPECT_EQ(host.log("export window: couldn't be moved (asked x=-32000, got x=500 y=400); left "
                     "visible"),
            std::vector<std::string>(1,
                                     "export window: couldn't be moved (asked x=-32000, got "
                                     "x=500 y=400); left visible"));
  EXPECT_TRUE(host.log(kHiddenLine).empty());
  int shown = 0;
  for (const auto& w : appkit::app().windows())
    if (w->title == "Exporting DAWproject") {
      ++shown;
      EXPECT_TRUE(w->visible);
      EXPECT_EQ(w->alpha, 1.0);
      EXPECT_EQ(w->frame().origin.x, 500.0);
    }
  EXPECT_EQ(shown, 1);
  std::lock_guard lock(export_window_watch().mutex);
  ASSERT_TRUE(export_window_watch().watch.has_value());
  EXPECT_TRUE(export_window_watch().watch->moved.empty());
  EXPECT_EQ(export_window_watch().watch->left_alone.size(), 1u);
}

// A dialog that Return does not close gets Return at 1.5, 3, 5 and 8 s after the press, and no
// more; once the person confirms it, the export goes on to the prepared path.
TEST_F(ExportAutomation, ADialogThatStaysOpenGetsReturnFourTimes) {
  daw_sim::Faults faults;
  faults.options_dialog_ignores_return = true;
  test::SimHost host(config(faults));
  host.daw->confirm_options_after = milliseconds(9000);
  auto outcomes = ask(host);
  host.loop().run_for(seconds(20));
  ASSERT_EQ(outcomes->size(), 1u);
  EXPECT_EQ(outcomes->front(), std::nullopt);
  std::vector<std::chrono::nanoseconds> returns;
  std::optional<std::chrono::nanoseconds> shown;
  for (const daw_sim::LogEntry& e : host.daw->log()) {
    if (e.what == "key down: Return \u2192 Export Options") returns.push_back(e.at);
    if (e.what == "dialog: Export Options shown") shown = e.at;
  }
  ASSERT_TRUE(shown);
  ASSERT_EQ(returns.size(), 4u);
  // The command runs 50 ms after the press, and the dialog shows then.
  const std::chrono::nanoseconds pressed = *shown - milliseconds(50);
  const milliseconds expected[] = {milliseconds(1500), milliseconds(3000), milliseconds(5000),
                                   milliseconds(8000)};
  for (size_t i = 0; i < 4; ++i) {
    auto off = returns[i] - pressed - expected[i];
    EXPECT_LT(std::chrono::abs(off), milliseconds(5)) << "Return " << i + 1;
  }
  EXPECT_EQ(host.log("export: confirming Cubase's dialog \u201CExport Options\u201D").size(), 4u);
  EXPECT_EQ(host.daw->events("dialog: Export Options confirmed").size(), 1u);
  EXPECT_TRUE(host.daw->events("save panel").empty());
  EXPECT_EQ(test::read_file(target()), test::read_file(QUENLO_SIM_DAWPROJECT));
}

TEST_F(ExportAutomation, NeverSeenWatchEndsAfter60S) {
  test::SimHost host(config());
  host.loop().async([&] {
    set_pending_save_answer(host.seams, target());
    start_export_window_watch(host.seams, target());
  });
  host.loop().run_for(seconds(59));
  {
    std::lock_guard lock(export_window_watch().mutex);
    EXPECT_TRUE(export_window_watch().watch.has_value());
  }
  host.loop().run_for(seconds(2));
  // The flow is over: no later save panel gets the export's path.
  EXPECT_FALSE(PENDING_SAVE_ANSWER.get().has_value());
  std::lock_guard lock(export_window_watch().mutex);
  EXPECT_FALSE(export_window_watch().watch.has_value());
}

TEST_F(ExportAutomation, OrderingOutAndSavePanelsAreNeverHidden) {
  test::SimHost host(config());
  host.loop().async([&] {
    start_export_window_watch(host.seams, target());
    auto panel = appkit::make_save_panel();
    panel->title = "Save DAWproject";
    appkit::app().add_window(panel);
    appkit::msg_send(*panel, "orderFront:");
    EXPECT_EQ(panel->alpha, 1.0);
    EXPECT_EQ(panel->frame().origin.x, appkit::make_save_panel()->frame().origin.x);
  });
  host.loop().run_for(milliseconds(100));
  EXPECT_TRUE(host.log("export window:").empty());
}

}  // namespace
}  // namespace quenlo
