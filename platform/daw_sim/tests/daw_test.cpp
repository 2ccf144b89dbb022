/*
 * Checks the simulated DAW from the outside: its project window and menus, the blocks it sends to
 * the audio callback, its key commands and its faults. The fixture's config collects each block in
 * blocks, so a test can run the loop for a while and then read the transport block by block.
 * Commands given through choose act at once, while posted keys wait until the loop runs. Most
 * faults are set in the Config before the Daw is built; the audio stall is switched on in a
 * running one.
 */
#include "daw_sim/daw.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/foundation.h"
#include "temp_folder.h"

namespace quenlo::daw_sim {
namespace {

using appkit::app;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The same separator, spaces included, that the paths given to choose and item are written with.
const std::string kSep = " \u203A ";

// Every command of the menu bar with its path, walked as a user would see it.
void walk(appkit::Menu& menu, const std::string& prefix, std::vector<std::string>& out) {
  // A submenu adds its commands and not itself, so DAWproject… in Export in File comes out as one
  // path, "File › Export › DAWproject…". Items with an empty title are left out.
  for (const auto& item : menu.items()) {
    std::string path = prefix.empty() ? *item->title : prefix + kSep + *item->title;
    if (item->submenu)
      walk(*item->submenu, path, out);
    else if (!item->title->empty())
      out.push_back(path);
  }
}

struct Sim : ::testing::Test {
  TempFolder dir;
  std::vector<TransportBlock> blocks;
  Config config() {
    Config c;
    c.project_path = dir.path / "Song.cpr";
    c.export_source = QUENLO_SIM_DAWPROJECT;
    // The callback keeps a pointer to the fixture, which outlives the Daw that each test holds as
    // a local.
    c.audio = [this](const TransportBlock& b) { blocks.push_back(b); };
    return c;
  }
  // Posts the press and the release to the key window, so there has to be one. The flags mark the
  // key as a keypad key by default; with 0 the same character is no key command.
  void post_key(uint16_t code, const std::string& chars, uint64_t flags = appkit::kNumericPadFlag) {
    for (auto type : {appkit::EventType::KeyDown, appkit::EventType::KeyUp})
      app().post_event(*appkit::key_event(type, {}, flags, app().system_uptime(),
                                          app().key_window()->number(), chars, chars, false, code),
                       false);
  }
};

TEST_F(Sim, TheProjectWindowAndTheMenusLookLikeTheHosts) {
  Daw daw(config());
  appkit::Window& w = daw.project_window();
  EXPECT_EQ(w.title, "Cubase Pro Project - Song");
  EXPECT_EQ(w.represented_filename, (dir.path / "Song.cpr").string());
  EXPECT_TRUE(w.is_key());
  EXPECT_TRUE(w.is_main());
  std::vector<std::string> paths;
  walk(*app().main_menu, "", paths);
  for (const char* p :
       {"File › Export › DAWproject…", "File › Import › Audio File…", "Project › Add Track › Audio",
        "Transport › Stop", "Transport › Locators › Go to Left Locator"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
  // The Transport commands go through the responder chain; the others name their target.
  EXPECT_EQ(daw.item("Transport › Stop")->target.lock(), nullptr);
  EXPECT_NE(daw.item("File › Export › DAWproject…")->target.lock(), nullptr);
  // An unknown last part gives null, even though the menus before it exist.
  EXPECT_EQ(daw.item("File › Export › Nothing"), nullptr);
}

TEST_F(Sim, ProcessingBlocksCarryTheTransportAndTheCycleWraps) {
  Config c = config();
  c.transport.playing = true;
  // 0.1 beats before the right locator at 24, which is five blocks of 0.02.
  c.transport.position_beats = 23.9;
  Daw daw(c);
  // Ends between two blocks, so the one at 90 ms is in and the one at 100 ms is not.
  app().run_loop().run_for(milliseconds(95));
  ASSERT_EQ(blocks.size(), 10u);  // at 0, 10, ..., 90 ms
  EXPECT_DOUBLE_EQ(blocks[0].position_beats, 23.9);
  EXPECT_DOUBLE_EQ(blocks[1].position_beats, 23.92);  // 120 BPM: 0.02 beats a block
  EXPECT_EQ(blocks[0].frames, 480u);
  EXPECT_EQ(blocks[1].position_samples, 480);
  ASSERT_TRUE(blocks[0].cycle);
  EXPECT_EQ(*blocks[0].cycle, (std::pair{8.0, 24.0}));
  // Five steps of 0.02 from 23.9 land on 24.0 give or take rounding, so the wrap may come one
  // block earlier or later. Either way block 6 starts at 8.02, within the tolerance.
  EXPECT_NEAR(blocks[6].position_beats, 8.02, 1e-9);  // wrapped past the right locator
  EXPECT_TRUE(blocks[9].playing);

  daw.faults().audio_stalled = true;
  app().run_loop().run_for(milliseconds(100));
  EXPECT_EQ(blocks.size(), 10u);
}

TEST_F(Sim, MenuCommandsAndKeypadKeysDriveTheTransport) {
  Config c = config();
  c.transport.playing = true;
  c.transport.position_beats = 13.25;
  Daw daw(c);
  // The loop hasn't run since the start, so the cursor is still at 13.25 when the stop is logged.
  EXPECT_TRUE(daw.choose("Transport › Stop"));
  EXPECT_FALSE(daw.transport().playing);
  post_key(daw_sim::kKeypad1, "1");
  post_key(daw_sim::kKeypad1, "1", 0);  // not the keypad: not a key command
  post_key(daw_sim::kKeypadEnter, "\x03");
  post_key(daw_sim::kKeypad0, "0");
  // The posted keys act only here, in the order they were posted. Each command runs while its key
  // down is handled, so its log line falls between the down and the up.
  app().run_loop().run_due();
  EXPECT_EQ(daw.events(), (std::vector<std::string>{
                              "menu: Transport › Stop",
                              "transport: stopped at 13.250",
                              "key down: keypad 1 → Cubase Pro Project - Song",
                              "transport: cursor to the left locator 8.000",
                              "key up: keypad 1 → Cubase Pro Project - Song",
                              "key down: key 0x53 → Cubase Pro Project - Song",
                              "key up: key 0x53 → Cubase Pro Project - Song",
                              "key down: keypad Enter → Cubase Pro Project - Song",
                              "transport: playing from 8.000",
                              "key up: keypad Enter → Cubase Pro Project - Song",
                              "key down: keypad 0 → Cubase Pro Project - Song",
                              "transport: stopped at 8.000",
                              "key up: keypad 0 → Cubase Pro Project - Song",
                          }));
}

TEST_F(Sim, FaultsGreyOutStallAndRefuse) {
  Config c = config();
  c.faults.greyed["File › Export › DAWproject…"] = milliseconds(500);
  c.faults.missing.insert("Transport › Locators › Go to Left Locator");
  c.faults.cursor_stuck = true;
  c.faults.stop_ignored = true;
  c.faults.refuse_keys = true;
  c.transport.playing = true;
  Daw daw(c);
  appkit::MenuItem* exporter = daw.item("File › Export › DAWproject…");
  // enabled holds the result of the last update, so the menu is updated again once the 500 ms are
  // over.
  exporter->menu()->update();
  EXPECT_FALSE(exporter->enabled);
  app().run_loop().run_for(milliseconds(500));
  exporter->menu()->update();
  EXPECT_TRUE(exporter->enabled);
  EXPECT_EQ(daw.item("Transport › Locators › Go to Left Locator"), nullptr);

  // Drops what was logged so far, since the whole log is compared below.
  daw.clear_log();
  daw.stop();
  daw.to_left_locator();
  post_key(daw_sim::kKeypad1, "1");
  app().run_loop().run_due();
  EXPECT_TRUE(daw.transport().playing);
  EXPECT_EQ(daw.events(),
            (std::vector<std::string>{
                "transport: stop ignored",
                fmt::format("transport: cursor stuck at {:.3f}", daw.transport().position_beats),
                "key refused: key down: keypad 1",
                "key refused: key up: keypad 1",
            }));
}

TEST_F(Sim, TheTransportMenuMayBeFilledOnlyWhenItsDelegateIsAsked) {
  Config c = config();
  c.faults.transport_menu_late = true;
  Daw daw(c);
  appkit::Menu* transport = nullptr;
  for (const auto& item : app().main_menu->items())
    if (item->title == "Transport") transport = item->submenu.get();
  ASSERT_NE(transport, nullptr);
  // With this fault the menu exists from the start but stays empty until its delegate is asked.
  EXPECT_EQ(transport->number_of_items(), 0);
  auto delegate = transport->delegate.lock();
  ASSERT_NE(delegate, nullptr);
  ASSERT_TRUE(appkit::responds_to(*delegate, "menuNeedsUpdate:"));
  appkit::Message m;
  // The delegate method takes the menu to fill as its argument, which travels in the message's
  // object.
  m.object = transport;
  appkit::msg_send(*delegate, "menuNeedsUpdate:", m);
  appkit::msg_send(*delegate, "menuNeedsUpdate:", m);  // filled once
  EXPECT_EQ(transport->number_of_items(), 5);
  EXPECT_TRUE(daw.choose("Transport › Locators › Go to Left Locator"));
}

}  // namespace
}  // namespace quenlo::daw_sim
