// The editor's decisions in the plug-in as a host loads it: the bundle through its factory, its
// view opened in the host's AppKit, where Cubase's project window is one of the windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "../editor_in_host.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

constexpr const char* kSignedOutLine =
    "prepare: automatic Prepare decided: not now (not signed in to Lyvo)";

using DecisionsInHost = test::EditorInHost;

TEST_F(DecisionsInHost, TheOpenProjectIsFoundAndASignedOutDecisionIsLoggedOncePerOpening) {
  std::filesystem::path folder = data.path() / "Song";
  std::filesystem::create_directories(folder);
  test::write_file(folder / "Song.cpr", "cubase");
  auto project =
      appkit::app().make_window(appkit::Rect{{0, 0}, {900, 700}}, "Cubase Pro Project - Song");
  project->represented_filename = (folder / "Song.cpr").string();

  auto opened = open();
  ASSERT_TRUE(opened);
  opened->run_ticks(2);
  // The reason names the sign-in, so the project was recognised from its window.
  EXPECT_EQ(data.count_containing(kSignedOutLine), 1u);
  EXPECT_EQ(data.count_containing("no Cubase project recognised yet"), 0u);
  opened->run_ticks(300);  // 4.5 s: four more reads of the windows, the same decision
  EXPECT_EQ(data.count_containing(kSignedOutLine), 1u);
  EXPECT_EQ(data.count_containing("prepare: preparing this project by itself"), 0u);

  opened.reset();  // closed and opened again: the first decision is logged again
  auto reopened = open();
  ASSERT_TRUE(reopened);
  reopened->run_ticks(2);  // the read after the opening comes a second after the last one
  EXPECT_EQ(data.count_containing(kSignedOutLine), 1u);
  reopened->run_ticks(70);
  EXPECT_EQ(data.count_containing(kSignedOutLine), 2u);
}

}  // namespace
}  // namespace quenlo
