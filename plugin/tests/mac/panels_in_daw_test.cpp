// The prepared panel answers against the simulated DAW's own export and import.
#include <gtest/gtest.h>

#include <fstream>

#include "dawproject/read_dawproject.h"
#include "mac/panel_answers.h"
#include "sim_host.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The hooks go in once per process, however many tests call this. The prepared answers are shared
// by the process too, so both are cleared after each test and none is left for the next one.
struct PanelsInDaw : ::testing::Test {
  void SetUp() override { test::install_panel_hooks_for_tests(); }
  void TearDown() override {
    clear_pending_open_answer();
    clear_pending_save_answer();
  }
  // Song.cpr is only named here, not created: these tests need its path but no project file on
  // disk.
  daw_sim::Config config(const std::filesystem::path& folder) {
    daw_sim::Config c;
    c.project_path = folder / "Song.cpr";
    c.export_source = QUENLO_SIM_DAWPROJECT;
    return c;
  }
};

TEST_F(PanelsInDaw, TheExportWritesToThePreparedPathWithoutShowingItsSavePanel) {
  test::DataFolder folder;
  std::filesystem::path prepared = folder.path() / "Song.dawproject";
  test::SimHost host(config(folder.path()));
  // The options dialog waits 1.5 seconds of virtual time, so the answer, set before the menu is
  // chosen, has to stay pending until the save panel is due. The 6 seconds run below cover the
  // wait and the writing.
  host.daw->confirm_options_after = milliseconds(1500);
  set_pending_save_answer(host.seams, prepared.string());
  // Queued rather than called, so the choice runs inside run_for, which returns before the host it
  // borrows goes away.
  host.loop().async([&] { EXPECT_TRUE(host.daw->choose("File › Export › DAWproject…")); });
  host.loop().run_for(seconds(6));
  EXPECT_EQ(test::read_file(prepared), test::read_file(QUENLO_SIM_DAWPROJECT));
  EXPECT_TRUE(host.daw->events("save panel").empty());
  EXPECT_EQ(host.daw->events("export: writing"),
            std::vector<std::string>{"export: writing " + prepared.string()});
  EXPECT_EQ(
      host.log("export: answering"),
      std::vector<std::string>{"export: answering Cubase's save window with " + prepared.string()});
}

TEST_F(PanelsInDaw, WithoutAnAnswerTheDawsOwnPanelShows) {
  test::DataFolder folder;
  test::SimHost host(config(folder.path()));
  host.daw->confirm_options_after = milliseconds(100);
  host.loop().async([&] { host.daw->choose("File › Export › DAWproject…"); });
  host.loop().run_for(seconds(1));
  // With no answer prepared, the panel has to appear and end as cancelled, which shows that the
  // installed hooks leave an unanswered panel alone.
  EXPECT_EQ(
      host.daw->events("save panel"),
      (std::vector<std::string>{"save panel: shown (Song.dawproject)", "save panel: cancelled"}));
}

TEST_F(PanelsInDaw, TheImportTakesThePreparedFileAtTheCursor) {
  test::DataFolder folder;
  std::filesystem::path take = folder.path() / "Audio" / "Bass Take 1.wav";
  std::filesystem::create_directories(take.parent_path());
  // The temporary stream closes at the end of this statement, so its four bytes are on disk before
  // the import is chosen.
  std::ofstream(take) << "RIFF";
  daw_sim::Config c = config(folder.path());
  c.transport.position_beats = 8.0;
  test::SimHost host(c);
  set_pending_open_answer(host.seams, take.string());
  // The loop gets no turn after this call, so the import must be finished when choose returns. The
  // position of 8.0 beats appears in the event as "at 8.000".
  EXPECT_TRUE(host.daw->choose("File › Import › Audio File…"));
  EXPECT_EQ(host.daw->events(), (std::vector<std::string>{
                                    "menu: File › Import › Audio File…",
                                    "import: " + take.string() + " on Audio 1 at 8.000",
                                }));
}

}  // namespace
}  // namespace quenlo
