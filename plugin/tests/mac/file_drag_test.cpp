// Dragging a take's file into the simulated DAW: the drag starts from the plug-in view under the
// pointer with the file's icon, and the DAW takes the drop of that file.
#include "mac/file_drag.h"

#include <gtest/gtest.h>

#include "appkit/dragging.h"
#include "sim_host.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;

// The list of dragging sessions is global to the simulated toolkit, so it is emptied before each
// test. Otherwise the counts of one and of none below would include an earlier test's drag.
struct FileDrag : ::testing::Test {
  void SetUp() override { appkit::clear_dragging_sessions(); }
  // The plug-in window: a host window at (100, 100) holding a host view with the plug-in view
  // inside, and a view of the toolkit on top.
  void open_plugin_window() {
    auto& app = appkit::app();
    plugin_window = app.make_window(appkit::make_rect(100, 100, 560, 680), "Lyvo Quenlo");
    auto host_view =
        appkit::make_view(appkit::objc_get_class("NSView"), appkit::make_rect(0, 0, 560, 680));
    // The Objective-C runtime registers a class name once per process, so the second test to open
    // the window must reuse the class the first one made.
    auto cls = appkit::objc_get_class("PluginNSView_test");
    if (!cls) {
      cls = appkit::objc_allocate_class_pair(appkit::objc_get_class("NSView"), "PluginNSView_test");
      appkit::objc_register_class_pair(cls);
    }
    plugin_view = appkit::make_view(cls, appkit::make_rect(0, 0, 560, 680));
    auto inner =
        appkit::make_view(appkit::objc_get_class("NSView"), appkit::make_rect(0, 0, 560, 680));
    // This child covers the whole plug-in view, so the pointer is over it and the drag has to
    // climb to its parent. That is why the session's view is compared with plugin_view.
    plugin_view->add_subview(inner);
    host_view->add_subview(plugin_view);
    plugin_window->set_content_view(host_view);
  }
  test::DataFolder folder;
  std::shared_ptr<appkit::Window> plugin_window;
  std::shared_ptr<appkit::View> plugin_view;
};

TEST_F(FileDrag, TheDawReceivesTheDropOfTheTakesFile) {
  test::SimHost host;
  std::string wav = (folder.path() / "Bass 1.wav").string();
  test::write_file(wav, "RIFF");
  // Success is nullopt, so the answer starts with a text: if the queued task never ran, the check
  // would fail instead of passing by accident.
  std::optional<std::string> answer{"not run"};
  host.loop().async([&] {
    open_plugin_window();
    // With the window's origin at (100, 100), this screen point is (200, 300) in the plug-in view.
    // Taking off half of 32 on each axis gives the frame's corner, (184, 284).
    appkit::set_mouse_location({300, 400});
    answer = start_file_drag(wav);
  });
  host.loop().run_for(milliseconds(50));
  EXPECT_EQ(answer, std::nullopt);
  ASSERT_EQ(appkit::dragging_sessions().size(), 1u);
  const appkit::DraggingSession& s = appkit::dragging_sessions()[0];
  EXPECT_EQ(s.view, plugin_view.get());
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].icon, "icon:wav");
  // 32 x 32 points centred on the pointer, in the plug-in view's coordinates.
  EXPECT_EQ(s.items[0].frame, appkit::make_rect(184, 284, 32, 32));
  EXPECT_EQ(s.event.type, appkit::EventType::LeftMouseDown);
  EXPECT_EQ(s.event.window_number, plugin_window->number());
  ASSERT_TRUE(s.source);
  // The drag source is asked by selector, as AppKit would ask it. The mask 1 is AppKit's copy
  // operation.
  appkit::Message m;
  EXPECT_EQ(appkit::msg_send(*s.source, "draggingSession:sourceOperationMaskForDraggingContext:", m)
                .number,
            1);
  auto drops = host.daw->events("drop: ");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].find("drop: " + wav + " (icon:wav) on "), 0u) << drops[0];
  EXPECT_EQ(host.daw->tracks()[0].clips.back().second, wav);
}

TEST_F(FileDrag, FailuresAnswerTheirTextsAndStartNothing) {
  test::SimHost host;
  std::string wav = (folder.path() / "Bass 1.wav").string();
  test::write_file(wav, "RIFF");
  struct Case {
    std::string path;
    appkit::Point mouse;
    std::string error;
  };
  // The first path is never written, while its pointer is over the window. The second file exists,
  // but (5000, 5000) lies outside the window, which ends at (660, 780).
  const Case cases[] = {
      {(folder.path() / "gone.wav").string(),
       {300, 400},
       "The file isn\u2019t there any more. Download it again."},
      {wav, {5000, 5000}, "Couldn\u2019t start the drag here."},
  };
  for (const Case& c : cases) {
    std::optional<std::string> answer;
    host.loop().async([&] {
      // The fixture keeps the window between the two cases, so it is opened once.
      if (!plugin_window) open_plugin_window();
      appkit::set_mouse_location(c.mouse);
      answer = start_file_drag(c.path);
    });
    host.loop().run_for(milliseconds(50));
    EXPECT_EQ(answer, c.error) << c.path;
  }
  EXPECT_TRUE(appkit::dragging_sessions().empty());
  EXPECT_TRUE(host.daw->events("drop: ").empty());
}

TEST(DragView, TheChainStopsAtThePluginViewOrThe17thView) {
  auto plain = appkit::objc_get_class("NSView");
  std::vector<std::shared_ptr<appkit::View>> chain;
  for (int i = 0; i < 20; ++i) {
    chain.push_back(appkit::make_view(plain, appkit::make_rect(0, 0, 10, 10)));
    // Each view becomes the parent of the one before it, so chain[0] is the innermost. Counting it
    // as the first view, the 17th is chain[16].
    if (i > 0) chain[static_cast<size_t>(i)]->add_subview(chain[static_cast<size_t>(i - 1)]);
  }
  EXPECT_EQ(drag_view_from(chain[0].get()), chain[16].get());
  EXPECT_EQ(drag_view_from(chain[5].get()), nullptr);  // 15 views, none a plug-in view
  EXPECT_EQ(drag_view_from(nullptr), nullptr);
}

}  // namespace
}  // namespace quenlo
