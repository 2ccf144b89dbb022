/*
 * Runs the simulated DAW's export and import in a fresh folder and compares the files, the windows
 * and the exact order of the event log. An export is queued on the main queue, and run_for then
 * moves the loop's clock to the moments at which a test looks. Panel answers have to be queued
 * before the command runs, because a panel takes its answer when it opens and counts as cancelled
 * without one. The options dialog ends by confirm_options_after, by a posted Return key or by its
 * timeout, and each way has its test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "appkit/foundation.h"
#include "daw_sim/daw.h"
#include "temp_folder.h"

namespace quenlo::daw_sim {
namespace {

using appkit::app;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uintmax_t size_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  // A file that isn't there yet counts as 0 bytes, so a size above 0 also proves that it exists.
  return ec ? 0 : n;
}

bool shown(const std::string& title) {
  for (const auto& w : app().windows())
    if (w->title == title && w->visible) return true;
  return false;
}

struct Export : ::testing::Test {
  // temp has to be declared first: dir refers to its path and target is built from dir, and
  // members are initialised in this order.
  TempFolder temp;
  const std::filesystem::path& dir = temp.path;
  std::filesystem::path target = dir / "Song.dawproject";
  Config config() {
    Config c;
    c.project_path = dir / "Song.cpr";
    c.export_source = QUENLO_SIM_DAWPROJECT;
    return c;
  }
  // Chooses the export command from a main-queue task, as a click would.
  void choose_export(Daw& daw) {
    // Called directly, choose would hold the test inside the dialog's modal loop until the dialog
    // ended. Queued, it does nothing until the test runs the loop.
    app().run_loop().async([&daw] { EXPECT_TRUE(daw.choose("File › Export › DAWproject…")); });
  }
};

TEST_F(Export, TheFileGrowsBehindAProgressWindowAndEndsAsTheFixtureProject) {
  Daw daw(config());
  daw.confirm_options_after = seconds(1);
  daw.answer_next_panel({true, {target.string()}});
  choose_export(daw);
  // The dialog is confirmed at 1 s and the writing starts from there, so at 1.5 s the file is
  // partly written and the progress window is up.
  app().run_loop().run_for(milliseconds(1500));
  EXPECT_TRUE(shown("Exporting DAWproject"));
  auto early = size_of(target);
  app().run_loop().run_for(milliseconds(1000));
  auto later = size_of(target);
  EXPECT_GT(early, 0u);
  EXPECT_GT(later, early);
  app().run_loop().run_for(seconds(3));
  EXPECT_FALSE(shown("Exporting DAWproject"));
  std::string expected = read_file(QUENLO_SIM_DAWPROJECT);
  // read_file gives an empty string for a file it can't open, so without this check a missing
  // fixture could match a missing target.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read_file(target), expected);
  EXPECT_EQ(daw.events(), (std::vector<std::string>{
                              "menu: File › Export › DAWproject…",
                              "dialog: Export Options shown",
                              "dialog: Export Options confirmed",
                              "save panel: shown (Song.dawproject)",
                              "save panel: chose " + target.string(),
                              "export: writing " + target.string(),
                              "export: done " + target.string() + " (" +
                                  std::to_string(expected.size()) + " bytes)",
                          }));
}

TEST_F(Export, ReturnConfirmsTheOptionsDialogAndACancelledPanelWritesNothing) {
  Daw daw(config());
  choose_export(daw);
  // confirm_options_after isn't set here, so this key press is what confirms the dialog. It is
  // scheduled up front and runs inside the dialog's own loop.
  app().run_loop().after(milliseconds(1500), [] {
    appkit::Window* dialog = app().modal_window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Export Options");
    app().post_event(*appkit::key_event(appkit::EventType::KeyDown, {}, 0, app().system_uptime(),
                                        dialog->number(), "\r", "\r", false, kReturnKey),
                     false);
  });
  app().run_loop().run_for(seconds(5));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(daw.events(), (std::vector<std::string>{
                              "menu: File › Export › DAWproject…",
                              "dialog: Export Options shown",
                              "key down: Return → Export Options",
                              "dialog: Export Options confirmed",
                              "save panel: shown (Song.dawproject)",
                              "save panel: cancelled",
                              "export: no file chosen",
                          }));
  EXPECT_TRUE(daw.project_window().is_key());
}

TEST_F(Export, NobodyAtTheDialogCancelsItAfterTwoMinutes) {
  Daw daw(config());
  bool open_at_119 = false;
  // The dialog's own loop runs this, since the main thread is inside it then.
  app().run_loop().after(seconds(119), [&] { open_at_119 = app().modal_window() != nullptr; });
  choose_export(daw);
  // One second is enough: the queued command sits in the dialog until its timeout, so run_for gets
  // control back only at 120 s, with the check at 119 s already done.
  app().run_loop().run_for(seconds(1));
  EXPECT_TRUE(open_at_119);
  EXPECT_EQ(app().modal_window(), nullptr);
  EXPECT_EQ(daw.log().back().at, seconds(120));
  EXPECT_EQ(daw.events().back(), "dialog: Export Options cancelled");
}

TEST_F(Export, AStalledExportStopsGrowingAndKeepsItsWindow) {
  Config c = config();
  c.faults.export_stalls_at = 0.5;
  c.faults.export_window_titled_late = true;
  Daw daw(c);
  daw.confirm_options_after = milliseconds(200);
  daw.answer_next_panel({true, {target.string()}});
  std::vector<std::string> titles_when_ordered;
  // Records the title at the moment a window is ordered, then passes the call on. The replacement
  // refers to locals of this test and sits on the shared class, so the old one has to be put back
  // before the test returns.
  auto cls = appkit::objc_get_class("NSWindow");
  appkit::Method* order = appkit::class_get_instance_method(*cls, "orderWindow:relativeTo:");
  appkit::Imp old = appkit::method_set_implementation(
      *order, [&](appkit::Object& self, const appkit::Message& m) {
        titles_when_ordered.push_back(static_cast<appkit::Window&>(self).title);
        return old(self, m);
      });
  choose_export(daw);
  app().run_loop().run_for(seconds(10));
  appkit::method_set_implementation(*order, old);
  std::string full = read_file(QUENLO_SIM_DAWPROJECT);
  // Both sides round down: a fixture of 1001 bytes would stall at 500.
  EXPECT_EQ(size_of(target), full.size() / 2);
  EXPECT_TRUE(shown("Exporting DAWproject"));
  EXPECT_EQ(daw.events().back(),
            "export: stalled at " + std::to_string(full.size() / 2) + " bytes");
  EXPECT_EQ(titles_when_ordered, std::vector<std::string>{""});  // titled only after it showed
}

TEST_F(Export, AnImportLandsOnTheSelectedTrackAtTheCursor) {
  Config c = config();
  c.transport.position_beats = 8.0;
  Daw daw(c);
  std::filesystem::path wav = dir / "Take 1.wav";
  // Four bytes will do, since the import checks only that the path is a regular file.
  std::ofstream(wav) << "RIFF";
  EXPECT_TRUE(daw.choose("Project › Add Track › Audio"));
  // The second file doesn't exist, which shows that a missing one is noted without losing the one
  // before it.
  daw.answer_next_panel({true, {wav.string(), (dir / "gone.wav").string()}});
  EXPECT_TRUE(daw.choose("File › Import › Audio File…"));
  ASSERT_EQ(daw.tracks().size(), 2u);
  // The project starts with one track, so the added one is the second, and adding it also selected
  // it for the import.
  EXPECT_EQ(daw.tracks()[1].name, "Audio 2");
  ASSERT_EQ(daw.tracks()[1].clips.size(), 1u);
  EXPECT_EQ(daw.tracks()[1].clips[0], (std::pair{8.0, wav.string()}));
  EXPECT_EQ(daw.events(), (std::vector<std::string>{
                              "menu: Project › Add Track › Audio",
                              "project: added Audio 2",
                              "menu: File › Import › Audio File…",
                              "open panel: shown",
                              "open panel: chose " + wav.string(),
                              "import: " + wav.string() + " on Audio 2 at 8.000",
                              "import: " + (dir / "gone.wav").string() + " is missing",
                          }));
}

}  // namespace
}  // namespace quenlo::daw_sim
