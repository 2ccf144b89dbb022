// The editor's test hooks through the frame: each acts only with the data-folder variable, once
// per instance, after its threshold on the window's input clock.
#include "editor/test_hooks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "../editor_rig.h"
#include "../mac/keyboard_state.h"
#include "appkit/application.h"
#include "mac/export_window_watch.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;

TEST(TestResizeValue, OnlyWidthLowerCaseXHeightParses) {
  struct Case {
    std::string value;
    std::optional<WindowSize> size;
  };
  // The sign + is accepted and - is not. 4294967296 is 2^32 and is refused, not wrapped round to
  // 0, while 10 and 99999 can be read and are moved to the nearest limit. The \xff literal is
  // split because the digits after it would otherwise join the escape.
  const Case cases[] = {
      {"900x700", WindowSize{900, 700}},
      {"+900x+700", WindowSize{900, 700}},
      {"900X700", std::nullopt},
      {"900x", std::nullopt},
      {"x700", std::nullopt},
      {"-900x700", std::nullopt},
      {"900 x700", std::nullopt},
      {"900x700x1", std::nullopt},
      {"4294967296x700", std::nullopt},
      {"10x99999", WindowSize{kMinWindowSize.width, kMaxWindowSize.height}},  // clamped
      {"\xff"
       "900x700",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_test_resize(c.value), c.size) << c.value;
}

struct TestHooks : ::testing::Test {
  test::EditorRig rig;
  // The application object is shared by the tests in this process. A window left over from one
  // would be counted by the next, for example in the focus-lost message.
  void SetUp() override { appkit::app().reset(); }
  void TearDown() override {
    // The watch is ended before the reset, while the windows it may be following still exist.
    end_export_window_watch("test ended");
    appkit::app().reset();
  }
  // Frames until the window's input clock reads `seconds`.
  void frames_until(double seconds) {
    // Time passes only with frames, and a repaint is asked for each time so that a window at rest
    // still draws one. The loop stops on the first frame at or after the given time, which can be
    // slightly late.
    while (rig.window->context().input_time() < seconds) {
      rig.window->context().request_repaint();
      rig.tick();
    }
  }
  size_t logged(const std::string& text) { return rig.data.count_containing(text); }
};

TEST_F(TestHooks, WithoutTheDataFolderVariableNoHookActs) {
  rig.env.unset(DATA_DIR_VAR);
  rig.env.set(TEST_RESIZE_VAR, "900x700");
  rig.env.set(TEST_EXPORT_SOON_VAR, "1");
  rig.env.set(TEST_HIDE_EXPORT_VAR, "1");
  rig.env.set(TEST_TRANSPORT_VAR, "notify");
  rig.env.set(TEST_LOG_INPUT_VAR, "1");
  rig.open();
  rig.move({10, 10});
  // Two seconds are well past the one second at which the resize hook acts in the next test.
  frames_until(2.0);
  EditorUiState ui = rig.ui();
  // The marks show more than missing effects would: the hooks were not even used up.
  EXPECT_FALSE(ui.resize_test_done || ui.export_test_done || ui.window_test_done);
  EXPECT_EQ(rig.window_state->requested_size(), std::nullopt);
}

TEST_F(TestHooks, Resize900x700ActsOnceAfterASecondAndNotAgainAfterReopening) {
  rig.env.set(TEST_RESIZE_VAR, "900x700");
  rig.open();
  // The checks at 0.99 and 1.02 close in on the threshold of one second from both sides.
  frames_until(0.99);
  EXPECT_EQ(rig.window_state->requested_size(), std::nullopt);
  frames_until(1.02);
  EXPECT_EQ(rig.window_state->requested_size(), (WindowSize{900, 700}));
  // Without this the old request would still be there at the end and look like a second one.
  rig.window_state->set_requested_size(std::nullopt);  // the shell took it
  frames_until(2.0);
  // A new window has a new input clock, so the threshold is passed once more, and only the
  // editor's own mark keeps the hook from acting again.
  rig.window.reset();
  rig.open();
  frames_until(1.5);
  EXPECT_EQ(rig.window_state->requested_size(), std::nullopt);
}

TEST_F(TestHooks, UpperCaseXNeverActs) {
  rig.env.set(TEST_RESIZE_VAR, "900X700");
  rig.open();
  frames_until(2.0);
  EXPECT_EQ(rig.window_state->requested_size(), std::nullopt);
  // A value that can't be read leaves the hook unmarked, unlike one that has acted.
  EXPECT_FALSE(rig.ui().resize_test_done);
}

TEST_F(TestHooks, WithTheFakeWindowAndTransportSetOnlyTheFakeWindowActs) {
  rig.env.set(TEST_HIDE_EXPORT_VAR, "stall");
  rig.env.set(TEST_TRANSPORT_VAR, "notify");
  rig.open();
  frames_until(0.45);
  EXPECT_FALSE(rig.ui().window_test_done);
  frames_until(2.0);
  EXPECT_TRUE(rig.ui().window_test_done);
  // The fake window's later steps run on the application's loop, which drawing frames does not
  // move on, so the loop is given its own 400 ms.
  appkit::app().run_loop().run_for(milliseconds(400));
  EXPECT_EQ(logged("test: fake export window shown"), 1u);
  EXPECT_EQ(logged("made transparent and moved away"), 1u);
  // The transport variable is set too, yet neither of its messages appears: the fake window takes
  // precedence.
  EXPECT_EQ(logged("test transport"), 0u);
  EXPECT_EQ(logged("posted focus-lost"), 0u);
}

TEST_F(TestHooks, TransportNotifyPostsFocusLostToEveryWindow) {
  rig.env.set(TEST_TRANSPORT_VAR, "notify");
  // Both windows have to exist before the hook acts, since the message counts the windows it
  // reached.
  appkit::app().make_window(appkit::make_rect(0, 0, 100, 100), "one");
  appkit::app().make_window(appkit::make_rect(0, 0, 100, 100), "two");
  rig.open();
  frames_until(1.5);
  EXPECT_EQ(logged("posted focus-lost to 2 windows"), 1u);
  EXPECT_EQ(logged("test transport (notify): ok"), 1u);
}

TEST_F(TestHooks, TestExportReportsTheOutcomeOfAskingForIt) {
  rig.env.set(TEST_EXPORT_SOON_VAR, "1");
  rig.open();
  frames_until(0.5);
  EXPECT_EQ(logged("test: export asked for"), 1u);
  // The export thread queues the press on the main loop; this desktop has no File menu.
  // The thread is a real one: the loop runs what is due until its press arrives.
  for (int i = 0; i < 5000 && logged("test: export start") == 0; ++i) {
    appkit::app().run_loop().run_due();
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_EQ(logged("test: export start -> failed \"Cubase's File menu wasn't found.\""), 1u);
}

TEST_F(TestHooks, InputLogWritesPointerEventsWithTheInputTime) {
  rig.env.set(TEST_LOG_INPUT_VAR, "1");
  rig.open();
  frames_until(0.2);
  rig.move({12, 34});
  frames_until(0.3);
  EXPECT_EQ(logged("pointer moved to (12, 34)"), 1u);
  // The single move gives the single line, so frames without pointer events write nothing.
  EXPECT_EQ(logged("input t="), 1u);
}

TEST_F(TestHooks, FocusStyleGivesTheStyleFieldTheKeyboardOnceAndOnlyWithTheDataFolder) {
  for (bool with_data_folder : {true, false}) {
    // Each round needs its own environment and a fresh editor, so the fixture's rig is not opened
    // here.
    test::EditorRig one;
    if (!with_data_folder) one.env.unset(DATA_DIR_VAR);
    one.env.set("LYVO_QUENLO_TEST_FOCUS_STYLE", "1");
    one.open();
    one.settle();
    EXPECT_EQ(one.ui().style_focus_done, with_data_folder);
    // Typed text goes to the field that has the keyboard. Without the hook no field has it and the
    // style stays empty.
    one.window->push_event(gui::TextEvent{"lofi"});
    one.settle();
    EXPECT_EQ(one.ui().styles, with_data_folder ? "lofi" : "") << with_data_folder;
    if (!with_data_folder) continue;
    // Once: after a click elsewhere ends the editing, the field does not take the keyboard again.
    one.move({2, 2});
    one.press({2, 2}, true);
    one.press({2, 2}, false);
    one.settle();
    one.window->push_event(gui::TextEvent{"x"});
    one.settle();
    EXPECT_EQ(one.ui().styles, "lofi");
  }
  // The keyboard state outlives the rigs, so it is put back for the tests that follow.
  test::reset_keyboard_state();
}

TEST_F(TestHooks, TextLogWritesTheStyleFieldOnEachFrameWithAKeyPressOrAChange) {
  rig.env.set("LYVO_QUENLO_TEST_FOCUS_STYLE", "1");
  rig.env.set("LYVO_QUENLO_TEST_LOG_TEXT", "1");
  rig.open();
  rig.settle();
  EXPECT_EQ(logged("style text:"), 0u);  // focused, but nothing typed yet
  // The quotation mark is there to show that the log escapes it. The text has five characters,
  // hence "5 of 5" below.
  rig.window->push_event(gui::TextEvent{"lo\"fi"});
  rig.settle();
  ASSERT_EQ(rig.ui().styles, "lo\"fi");
  const gui::WidgetEntry* field = rig.window->context().widgets().find("style");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(rig.window->context().text_caret.has_value());
  // The caret's place depends on the font, so it is read from the frame and put into the expected
  // line. The check after it makes sure that the caret has moved on from the field's left edge.
  float caret = rig.window->context().text_caret->min.x;
  EXPECT_GT(caret, field->rect.min.x + 5);
  EXPECT_EQ(logged(fmt::format(
                "style text: \"lo\\\"fi\" (cursor at 5 of 5; caret drawn at {}; field {}..{})",
                caret, field->rect.min.x, field->rect.max.x)),
            1u);
  // A key that changes nothing is logged on its press, not on its release.
  rig.window->push_event(gui::KeyEvent{gui::Key::ArrowLeft, true, false, {}});
  rig.window->push_event(gui::KeyEvent{gui::Key::ArrowLeft, false, false, {}});
  rig.settle();
  EXPECT_EQ(rig.ui().styles, "lo\"fi");
  // The arrow takes the cursor from 5 to 4 with the text unchanged. A line for the release would
  // make this count 2.
  EXPECT_EQ(logged("style text: \"lo\\\"fi\" (cursor at 4 of 5; caret drawn at "), 1u);
  // Frames without a key or a change log nothing.
  rig.move({5, 5});
  frames_until(rig.window->context().input_time() + 0.5);
  // Two lines in all: one for the typing and one for the arrow.
  EXPECT_EQ(logged("style text:"), 2u);
  test::reset_keyboard_state();
}

TEST_F(TestHooks, TextLogWritesNothingWithoutTheDataFolderVariable) {
  rig.env.unset(DATA_DIR_VAR);
  // Pointing HOME at the test's folder keeps a log written there away from the real one and lets
  // the test read it.
  rig.env.set("HOME", rig.data.path().string());  // where the log would go without it
  rig.env.set("LYVO_QUENLO_TEST_LOG_TEXT", "1");
  rig.open();
  rig.settle();
  // The field is clicked by hand, since the focus hook would not act without the data folder
  // either.
  rig.click("style");
  rig.settle();
  rig.window->push_event(gui::TextEvent{"lofi"});
  rig.settle();
  EXPECT_EQ(rig.ui().styles, "lofi");  // the field had the keyboard
  EXPECT_EQ(logged("style text:"), 0u);
  // If no log was written there, the stream does not open and the loop below has nothing to check,
  // which is a pass as well.
  std::ifstream home_log(rig.data.path() / "Library" / "Application Support" /
                         "Lyvo Cubase Quenlo" / "quenlo.log");
  std::string line;
  while (std::getline(home_log, line)) EXPECT_EQ(line.find("style text:"), std::string::npos);
  test::reset_keyboard_state();
}

}  // namespace
}  // namespace quenlo
