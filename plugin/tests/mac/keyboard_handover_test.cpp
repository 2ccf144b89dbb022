// The keyboard hand-over between the host's windows and the plug-in's text fields: the editor's
// decisions as tables, the two main-queue jobs on the run loop's virtual clock, the keys the host
// hands over turned into toolkit input, and the pointer's cursor.
#include "mac/keyboard_handover.h"

#include <gtest/gtest.h>

#include "editor/keyboard_upkeep.h"
#include "keyboard_state.h"
#include "lib/plugin_shared.h"
#include "mac/host_key_routing.h"
#include "mac/plugin_view.h"
#include "mac/text_input_view.h"
#include "sim_host.h"

namespace quenlo {
namespace {

using namespace std::chrono_literals;

// --- The editor's decisions -------------------------------------------------------------------

TEST(EditedTextFields, AnEntryLastsUnderASecondAfterItsWindowsLastFrame) {
  // Only the addresses matter: they serve as window keys, and the values are not read.
  const int a = 0, b = 0;  // two windows' keys
  MonoTime t0{std::chrono::seconds(100)};
  struct Case {
    const char* name;
    std::vector<EditedTextField> before;
    const void* window;
    bool editing;
    MonoTime now;
    std::vector<const void*> after;
  };
  // An age of 999 ms keeps another window's entry and 1000 ms drops it. A time in the future gives
  // a negative age, which also counts as fresh. The calling window's own entry is removed whatever
  // its age and put at the end again if it is editing, hence the order b, a in the last case.
  const std::vector<Case> cases = {
      {"a window starts editing", {}, &a, true, t0, {&a}},
      {"its own entry is replaced", {{&a, t0}}, &a, true, t0 + 500ms, {&a}},
      {"its own entry goes when it stops", {{&a, t0}}, &a, false, t0 + 10ms, {}},
      {"another's entry 0.999 s old stays", {{&b, t0}}, &a, false, t0 + 999ms, {&b}},
      {"another's entry 1 s old goes", {{&b, t0}}, &a, false, t0 + 1000ms, {}},
      {"an entry from the future stays", {{&b, t0 + 5s}}, &a, true, t0, {&b, &a}},
  };
  for (const Case& c : cases) {
    std::vector<EditedTextField> list = c.before;
    // The list is changed in place, and the result tells whether an entry is left, whichever
    // window it belongs to. Callers can use it as the flag for the whole process.
    bool any = update_edited_text_fields(list, c.window, c.editing, c.now);
    std::vector<const void*> keys;
    for (auto& e : list) keys.push_back(e.window_key);
    EXPECT_EQ(keys, c.after) << c.name;
    EXPECT_EQ(any, !c.after.empty()) << c.name;
  }
}

TEST(KeyboardMove, TakeBackAndHandBackOnlyThroughTheirGates) {
  struct Case {
    const char* name;
    bool edited, hand_back_queued;
    KeyboardScene scene;
    KeyboardMove move;
  };
  // As the cases use them, the three flags say that there is a key window, that it is the
  // plug-in's, and that a button is held.
  const KeyboardScene plugin_key{true, true, false};
  const KeyboardScene host_key{true, false, false};
  const KeyboardScene no_key{false, false, false};
  const KeyboardScene plugin_key_button{true, true, true};
  // A take-back needs an edited field and a key window other than the plug-in's, or none at all. A
  // hand-back needs no edited field, the plug-in's window as key and no button held. A hand-back
  // already queued blocks both: the same host_key scene gives TakeBack without one and None with
  // one.
  for (const Case& c : {
           Case{"edited, a host window key", true, false, host_key, KeyboardMove::TakeBack},
           Case{"edited, no key window", true, false, no_key, KeyboardMove::TakeBack},
           Case{"edited, the plug-in window key", true, false, plugin_key, KeyboardMove::None},
           Case{"edited, a hand-back waits", true, true, host_key, KeyboardMove::None},
           Case{"done, the plug-in window key", false, false, plugin_key, KeyboardMove::HandBack},
           Case{"done, a button held", false, false, plugin_key_button, KeyboardMove::None},
           Case{"done, a host window key", false, false, host_key, KeyboardMove::None},
           Case{"done, no key window", false, false, no_key, KeyboardMove::None},
           Case{"done, a hand-back waits", false, true, plugin_key, KeyboardMove::None},
       })
    EXPECT_EQ(keyboard_move(c.edited, c.hand_back_queued, c.scene), c.move) << c.name;
}

TEST(HostKeysToInput, NamedKeysCharactersAndCommandShortcuts) {
  using mac::HostKey;
  const gui::Modifiers none;
  gui::Modifiers command;
  command.command = true;
  gui::Modifiers shift_alt_ctrl;
  shift_alt_ctrl.shift = shift_alt_ctrl.alt = shift_alt_ctrl.ctrl = true;
  auto key = [](gui::Key k, bool down, gui::Modifiers m) {
    return gui::InputEvent{gui::KeyEvent{k, down, false, m}};
  };
  auto text = [](const char* t) { return gui::InputEvent{gui::TextEvent{t}}; };
  struct Case {
    const char* name;
    HostKey key;
    std::vector<gui::InputEvent> out;
  };
  // A HostKey holds the character, the key code, the modifier bits and whether the key went down.
  // Bit 4 is Command, and 1 | 2 | 8 together give shift, alt and ctrl. Text comes from presses
  // only, so releasing Space gives nothing. Half of a surrogate pair is not a character by itself
  // and is dropped. With Command held, a letter never becomes text: A, C and X turn into key
  // events, the others listed into nothing.
  const std::vector<Case> cases = {
      {"Return", {u'\r', 4, 0, true}, {key(gui::Key::Enter, true, none)}},
      {"keypad Enter up", {0, 19, 0, false}, {key(gui::Key::Enter, false, none)}},
      {"Backspace", {0, 1, 0, true}, {key(gui::Key::Backspace, true, none)}},
      {"forward delete", {0, 22, 0, true}, {key(gui::Key::Delete, true, none)}},
      {"Escape", {0, 6, 0, true}, {key(gui::Key::Escape, true, none)}},
      {"Home, End", {0, 10, 0, true}, {key(gui::Key::Home, true, none)}},
      {"arrow up with modifiers",
       {0, 12, 1 | 2 | 8, true},
       {key(gui::Key::ArrowUp, true, shift_alt_ctrl)}},
      {"Space down", {u' ', 7, 0, true}, {text(" ")}},
      {"Space up", {u' ', 7, 0, false}, {}},
      {"a letter", {u'\u00e9', 0, 0, true}, {text("\u00e9")}},
      {"a control character", {0x1F, 0, 0, true}, {}},
      {"a C1 control", {0x85, 0, 0, true}, {}},
      {"a surrogate half", {0xD83D, 0, 0, true}, {}},
      {"no character", {0, 30, 0, true}, {}},
      {"Command-A",
       {u'A', 0, 4, true},
       {key(gui::Key::A, true, command), key(gui::Key::A, false, command)}},
      {"Command-C", {u'c', 0, 4, true}, {key(gui::Key::C, true, command)}},
      {"Command-X", {u'x', 0, 4, true}, {key(gui::Key::X, true, command)}},
      {"Command-Z", {u'z', 0, 4, true}, {}},
      {"Command-Y", {u'y', 0, 4, true}, {}},
      {"Command-1", {u'1', 0, 4, true}, {}},
  };
  for (const Case& c : cases) {
    // None of these cases is a paste, so no clipboard reader is needed.
    auto out = host_keys_to_input({c.key}, nullptr);
    // Stops the test on a wrong count, because the loop below indexes the expected list by the
    // position in the actual one.
    ASSERT_EQ(out.size(), c.out.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
      if (auto* k = std::get_if<gui::KeyEvent>(&out[i])) {
        auto* want = std::get_if<gui::KeyEvent>(&c.out[i]);
        ASSERT_NE(want, nullptr) << c.name;
        EXPECT_EQ(k->key, want->key) << c.name;
        EXPECT_EQ(k->pressed, want->pressed) << c.name;
        EXPECT_FALSE(k->repeat) << c.name;
        EXPECT_EQ(k->modifiers, want->modifiers) << c.name;
      } else {
        ASSERT_TRUE(std::holds_alternative<gui::TextEvent>(c.out[i])) << c.name;
        EXPECT_EQ(std::get<gui::TextEvent>(out[i]).text, std::get<gui::TextEvent>(c.out[i]).text)
            << c.name;
      }
    }
  }
}

TEST(HostKeysToInput, CommandVPastesTheClipboardsTextMadeValid) {
  const mac::HostKey paste{u'v', 0, 4, true};
  auto pasted = [&](std::optional<std::string> clip) {
    return host_keys_to_input({paste}, [clip] { return clip; });
  };
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD,
  // and the text before it is kept.
  auto out = pasted(std::string("lo-fi \xff"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::get<gui::PasteEvent>(out[0]).text, "lo-fi \xEF\xBF\xBD");
  EXPECT_TRUE(pasted(std::string()).empty());  // nothing on the clipboard
  EXPECT_TRUE(pasted(std::nullopt).empty());   // the tool failed
  // Without a reader the shortcut is dropped, just as when the reader has nothing to give. No
  // paste event with an empty text is sent.
  EXPECT_TRUE(host_keys_to_input({paste}, nullptr).empty());
}

TEST(CursorKind, FollowsTheToolkitAndTheClickableWidgetsUnderThePointer) {
  const gui::Vec2 window{500, 400};
  const gui::Vec2 pointer{50, 50};
  auto widget = [](float w, float h, gui::Sense sense) {
    return gui::WidgetEntry{"w", gui::RectF{{0, 0}, {w, h}}, sense, true};
  };
  struct Case {
    const char* name;
    gui::Cursor asked;
    std::vector<gui::WidgetEntry> widgets;
    uint8_t kind;
  };
  // Kind 2 is the text cursor, 1 the hand and 0 the plain arrow. The window has 200000 square
  // points, so 80% is 160000: a clickable widget of 400 x 400 reaches that and is ignored as
  // background, while 399 x 400 is 159600 and still gets the hand. Widgets count only when the
  // toolkit asks for its default cursor, so the resize cursor over a button gives 0.
  const std::vector<Case> cases = {
      {"a text field", gui::Cursor::Text, {}, 2},
      {"a pointing hand", gui::Cursor::PointingHand, {}, 1},
      {"nothing under the pointer", gui::Cursor::Default, {}, 0},
      {"a button", gui::Cursor::Default, {widget(100, 60, gui::Sense::Click)}, 1},
      {"a hover-only label", gui::Cursor::Default, {widget(100, 60, gui::Sense::Hover)}, 0},
      {"a background of 80%", gui::Cursor::Default, {widget(400, 400, gui::Sense::Click)}, 0},
      {"a background just under 80%",
       gui::Cursor::Default,
       {widget(399, 400, gui::Sense::ClickAndDrag)},
       1},
      {"a button elsewhere",
       gui::Cursor::Default,
       {gui::WidgetEntry{"w", gui::RectF{{200, 200}, {260, 230}}, gui::Sense::Click, true}},
       0},
      {"a resize cursor", gui::Cursor::ResizeNwSe, {widget(100, 60, gui::Sense::Click)}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_cursor_kind(c.asked, c.widgets, pointer, window), c.kind) << c.name;
}

// Frames of two plug-in windows against a host window that is key.
class TwoWindows : public ::testing::Test {
 protected:
  // The keyboard flags and the application object are global, so they are reset both before and
  // after each test. The host window has to be made after the reset. It is made key because a
  // take-back is wanted only while the plug-in's window is not.
  void SetUp() override {
    test::reset_keyboard_state();
    appkit::app().reset();
    host = appkit::app().make_window(appkit::make_rect(0, 0, 100, 100), "Project - Song");
    host->make_key_window();
  }
  void TearDown() override {
    test::reset_keyboard_state();
    appkit::app().reset();
  }
  // The clock must stay above the two contexts and `doubles` above `seams`, because members are
  // built in order of declaration and the later ones use the earlier.
  FakeClock clock;
  test::TestSeams doubles;
  const Seams seams = doubles.seams();
  gui::Context first{clock}, second{clock};
  PluginShared first_shared, second_shared;
  std::shared_ptr<appkit::Window> host;
};

TEST_F(TwoWindows, OneEditingWindowKeepsTheFlagForBothAndOneTakeBackWaits) {
  // A focused field in the first window is what makes its frames count as editing. The second
  // context has none.
  first.focused_text_field = 7;
  text_field_focus_step(first, first_shared, seams);
  text_field_focus_step(second, second_shared, seams);
  text_field_focus_step(first, first_shared, seams);
  // This flag is shared by the whole process and is true while either window edits. The flags
  // checked next belong to one window each, so the second window's stays false.
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_TRUE(first_shared.text_field_editing.load());
  EXPECT_FALSE(second_shared.text_field_editing.load());
  EXPECT_TRUE(TAKE_BACK_QUEUED.load());
  // The loop is never run in this test, so the job stays in the queue and its flag stays set.
  EXPECT_EQ(appkit::app().run_loop().pending_tasks(), 1u);  // three frames wanted it, one waits
  // The editing window stops drawing: the other window's frames keep the flag for under a second.
  clock.advance(999ms);
  text_field_focus_step(second, second_shared, seams);
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  // The first window's entry was last stamped by its second step. At 999 ms it still counts, and
  // one more millisecond brings it to exactly 1 s, the age at which it is dropped.
  clock.advance(1ms);
  text_field_focus_step(second, second_shared, seams);
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
}

// --- The two jobs on the virtual clock --------------------------------------------------------

class HandOverJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.emplace();
    // The jobs write their "keys:" lines only when this variable is set, so the log checks below
    // depend on it.
    sim->env.set(DATA_DIR_VAR, sim->data.path().string());
    plugin_window = appkit::app().make_window(appkit::make_rect(0, 0, 400, 300), "Lyvo Quenlo");
    plugin_window->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
    view = mac::create_plugin_view(400, 300);
    plugin_window->content_view()->add_subview(view);
    // Stands for a field being edited, which a take-back requires. The hand-back tests switch it
    // off again.
    mac::TEXT_FIELD_ACTIVE.store(true);
  }
  void TearDown() override {
    mac::TEXT_FIELD_ACTIVE.store(false);
    // This is a raw pointer that does not keep the view alive, so it is cleared before the view is
    // released below.
    mac::LAST_CLICKED_VIEW.store(nullptr);
    (void)mac::take_last_click();
    TAKE_BACK_QUEUED.store(false);
    HAND_BACK_QUEUED.store(false);
    view.reset();
    plugin_window.reset();
    // The simulated host is destroyed after the plug-in's view and window but before the
    // application is reset, so the next test starts with no windows left over.
    sim.reset();
    appkit::app().reset();
  }
  // Leaves the traces of a click that the take-back job reads: the view and the time. The time is
  // the loop's virtual clock, so running the loop makes the click older, and it is written under
  // the mutex that guards it.
  void click_in_view() {
    mac::LAST_CLICKED_VIEW.store(view.get());
    std::lock_guard lock(mac::LAST_CLICK.mutex);
    mac::LAST_CLICK.at = sim->loop().now();
  }
  appkit::Window& project() { return sim->daw->project_window(); }

  std::optional<test::SimHost> sim;
  std::shared_ptr<appkit::Window> plugin_window;
  std::shared_ptr<appkit::View> view;
};

TEST_F(HandOverJobs, TheKeyboardComesBackOnlyWithinOneAndAHalfSecondsOfAClickAndOnce) {
  // The limit is 1.5 s: 10 ms under it the keyboard is taken, 10 ms over it the project window
  // stays key.
  for (auto [wait, taken] : {std::pair{1490ms, true}, std::pair{1510ms, false}}) {
    SCOPED_TRACE(wait.count());
    project().make_key_window();
    // Clears the responder the first pass has set. Without this, the second pass could not show
    // that a refused job leaves it alone.
    plugin_window->make_first_responder(nullptr);
    click_in_view();
    sim->loop().run_for(wait);
    // Set by hand because the job is called directly instead of through the queue. The job must
    // clear it even when it refuses, or no later take-back could be queued.
    TAKE_BACK_QUEUED.store(true);
    take_keyboard_for_text_field(sim->seams);
    EXPECT_FALSE(TAKE_BACK_QUEUED.load());
    EXPECT_EQ(appkit::app().key_window(), taken ? plugin_window.get() : &project());
    EXPECT_EQ(plugin_window->first_responder(), taken ? view.get() : nullptr);
  }
  // Counted over both passes, so the refused one wrote no line.
  EXPECT_EQ(sim->log("keys: took the keyboard back").size(), 1u);
  // The click was used up: a second job does nothing.
  project().make_key_window();
  take_keyboard_for_text_field(sim->seams);
  EXPECT_EQ(appkit::app().key_window(), &project());
}

TEST_F(HandOverJobs, ATakeBackChecksItsConditionsWhenItRuns) {
  project().make_key_window();
  click_in_view();
  mac::TEXT_FIELD_ACTIVE.store(false);  // editing ended while the job waited
  take_keyboard_for_text_field(sim->seams);
  EXPECT_EQ(appkit::app().key_window(), &project());
  mac::TEXT_FIELD_ACTIVE.store(true);
  mac::LAST_CLICKED_VIEW.store(nullptr);  // the clicked view went away
  take_keyboard_for_text_field(sim->seams);
  EXPECT_EQ(appkit::app().key_window(), &project());
  // The data folder variable is set here, so an empty log means that neither job acted, not that
  // logging was off.
  EXPECT_TRUE(sim->log("keys:").empty());
}

TEST_F(HandOverJobs, TheHandBackGivesTheProjectWindowTheKeyboardThroughItsGates) {
  mac::TEXT_FIELD_ACTIVE.store(false);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool handed;
  };
  // Declared outside the table so that the loop can close what the third case opens.
  std::shared_ptr<appkit::Window> dialog;
  const std::vector<Case> cases = {
      {"a field is edited again", [] { mac::TEXT_FIELD_ACTIVE.store(true); }, false},
      {"a host window is key", [&] { project().make_key_window(); }, false},
      {"a dialog is up",
       [&] {
         dialog = appkit::app().make_window(appkit::make_rect(0, 0, 50, 50), "Alert");
         appkit::app().begin_modal(dialog);
         // Opening the dialog may move the key window, so the plug-in's is made key again. The
         // modal dialog is then the one thing left to stop the hand-back.
         plugin_window->make_key_window();
       },
       false},
      {"the way is clear", [] {}, true},
  };
  for (const Case& c : cases) {
    plugin_window->make_key_window();
    c.arrange();
    // Read after the arrangement, which may itself change the key window. A refused job must leave
    // exactly this window as key.
    appkit::Window* key_before = appkit::app().key_window();
    HAND_BACK_QUEUED.store(true);
    hand_keyboard_to_project_window(sim->seams);
    EXPECT_FALSE(HAND_BACK_QUEUED.load()) << c.name;
    EXPECT_EQ(appkit::app().key_window(), c.handed ? &project() : key_before) << c.name;
    // Undoes the case, so that the last one really starts with no edited field and no dialog.
    mac::TEXT_FIELD_ACTIVE.store(false);
    if (dialog) {
      appkit::app().end_modal(*dialog);
      appkit::app().close_window(*dialog);
      dialog.reset();
    }
  }
  // One line for four cases. This also settles the case where the project window was key already,
  // since there the key window would look the same whether or not the job had acted.
  EXPECT_EQ(
      sim->log("keys: handed back to the project window (no text field is being edited)").size(),
      1u);
}

TEST_F(HandOverJobs, WithoutTheDataFolderVariableNoKeysLineIsWritten) {
  // Only the log lines depend on the variable. Both moves must still happen without it, which the
  // two key window checks show.
  sim->env.unset(DATA_DIR_VAR);
  project().make_key_window();
  click_in_view();
  take_keyboard_for_text_field(sim->seams);
  EXPECT_EQ(appkit::app().key_window(), plugin_window.get());
  mac::TEXT_FIELD_ACTIVE.store(false);
  hand_keyboard_to_project_window(sim->seams);
  EXPECT_EQ(appkit::app().key_window(), &project());
  EXPECT_TRUE(sim->log("keys:").empty());
}

TEST_F(HandOverJobs, KeysForTheHostReachItsProjectWindowAndItsTransport) {
  appkit::Event enter;
  enter.type = appkit::EventType::KeyDown;
  enter.key_code = daw_sim::kKeypadEnter;
  // The key code and the numeric pad flag together make this the keypad's Enter, which the
  // simulated DAW answers by starting playback.
  enter.modifier_flags = appkit::kNumericPadFlag;
  EXPECT_TRUE(forward_key_to_project_window(enter));
  EXPECT_EQ(sim->daw->events("transport: playing").size(), 1u);
  appkit::app().close_window(project());
  // With the project window closed there is nowhere to send the key, and the caller learns this
  // from the false result.
  EXPECT_FALSE(forward_key_to_project_window(enter));
}

}  // namespace
}  // namespace quenlo
