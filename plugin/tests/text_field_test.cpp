// The editor's text field as a person uses it in the plug-in window: typing, composing with an
// input method, pasting, the character limit, Enter, and Hebrew and Arabic text, through the
// plug-in view in the AppKit stand-in, with pictures of what the field shows.
#include "editor/text_field.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/application.h"
#include "base/unicode_text.h"
#include "editor/keyboard_upkeep.h"
#include "gui/panels.h"
#include "input/text_input_client.h"
#include "lib/plugin_shared.h"
#include "look/font_set.h"
#include "mac/editor_spawn.h"
#include "mac/keyboard_state.h"
#include "mac/plugin_view.h"
#include "mac/text_input_view.h"
#include "recording_tool_runner.h"
#include "shell/png_file.h"
#include "test_seams.h"

namespace quenlo {
namespace {

constexpr uint16_t kLetterKey = 50;  // any key whose typed text the event carries
constexpr uint16_t kReturnKey = 36;
constexpr uint16_t kLeftKey = 123;
constexpr uint16_t kRightKey = 124;
constexpr uint16_t kHomeKey = 115;
constexpr uint16_t kVKey = 9;
constexpr uint16_t kCKey = 8;

struct FieldSpec {
  std::string hint = "Describe a style";
  int rows = 3;
  bool limit = false;
  bool frame = false;
  float width = 300;
};

// One text field in the central panel of a plug-in window inside a host window.
class FieldWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    handle.reset();
    host.reset();
    appkit::app().reset();
    test::reset_keyboard_state();
  }

  void open(FieldSpec s = {}) {
    spec = s;
    appkit::app().reset();
    host = appkit::app().make_window(appkit::make_rect(100, 100, 400, 200), "Host");
    host->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
    shell::EditorWindowSpec w{.seams = seams};
    w.size = {spec.width + 24, 120};
    w.scale = 2.0f;
    w.callbacks.build = [](gui::Context& gui) {
      gui.set_font_definitions(font_set_cell().force());
    };
    w.callbacks.update = [this](gui::Context& gui) {
      text_field_focus_step(gui, shared, seams);  // as the editor's frame does
      gui::central_panel(gui, "panel", gui::Frame{12, gui::rgb(24, 24, 27)}, [&] {
        if (shown)
          last = wrapping_text_field(gui, "Style", text, spec.hint, 13, spec.rows, spec.limit,
                                     spec.frame);
      });
      release_undrawn_field_focus(gui);
    };
    auto opened = mac::editor_spawn(*host->content_view(), std::move(w));
    ASSERT_TRUE(opened) << opened.error();
    handle = std::move(*opened);
    view = host->content_view()->subviews().front().get();
    host->make_key_window();
    settle();
  }

  gui::Context& context() { return handle->gui().context(); }

  void frames(int n) {
    for (int i = 0; i < n; ++i) appkit::app().run_loop().run_for(std::chrono::milliseconds(15));
  }
  void settle() { frames(6); }

  void click_field(float dx = 0) {
    const gui::WidgetEntry* w = context().widgets().find("Style");
    ASSERT_NE(w, nullptr);
    gui::Vec2 c = w->rect.center();
    appkit::Point at = view->convert_to_window({c.x + dx, c.y});
    for (auto type : {appkit::EventType::LeftMouseDown, appkit::EventType::LeftMouseUp}) {
      appkit::Event e;
      e.type = type;
      e.location_in_window = at;
      e.timestamp = next_time();
      host->send_event(e);
      frames(2);
    }
    settle();
  }

  void mouse(appkit::EventType type, gui::Vec2 at) {
    appkit::Event e;
    e.type = type;
    e.location_in_window = view->convert_to_window({at.x, at.y});
    e.timestamp = next_time();
    host->send_event(e);
    frames(2);
  }
  void drag(gui::Vec2 from, gui::Vec2 to) {
    mouse(appkit::EventType::LeftMouseDown, from);
    for (int i = 1; i <= 4; ++i) {
      float f = static_cast<float>(i) / 4;
      mouse(appkit::EventType::LeftMouseDragged,
            {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    mouse(appkit::EventType::LeftMouseUp, to);
    settle();
  }

  double next_time() { return time += 0.01; }

  appkit::Event key_event(appkit::EventType type, uint16_t code, std::string chars,
                          uint64_t flags = 0) {
    appkit::Event e;
    e.type = type;
    e.key_code = code;
    e.characters = chars;
    e.characters_ignoring_modifiers = chars;
    e.modifier_flags = flags;
    e.timestamp = next_time();
    return e;
  }

  // A key pressed and released as AppKit delivers it to the key window.
  void key(uint16_t code, std::string chars = "", uint64_t flags = 0) {
    host->send_event(key_event(appkit::EventType::KeyDown, code, chars, flags));
    frames(1);
    host->send_event(key_event(appkit::EventType::KeyUp, code, chars, flags));
    frames(1);
  }

  bool key_equivalent(const appkit::Event& e) {
    appkit::Message m;
    m.event = &e;
    return appkit::msg_send(*view, "performKeyEquivalent:", m).yes;
  }

  // A Command shortcut as AppKit delivers it (a key equivalent first).
  void shortcut(uint16_t code, std::string chars) {
    host->send_event(key_event(appkit::EventType::KeyDown, code, chars, appkit::kCommandFlag));
    frames(1);
    host->send_event(key_event(appkit::EventType::KeyUp, code, chars, appkit::kCommandFlag));
    frames(1);
  }

  void type(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
      size_t n = utf8_next(utf8, i).length;
      key(kLetterKey, std::string(utf8.substr(i, n)));
      i += n;
    }
    settle();
  }

  void marked(std::string input, appkit::Range selected,
              appkit::Range replace = {appkit::kNSNotFound, 0}) {
    appkit::Message m;
    m.text = std::move(input);
    m.range = selected;
    m.range2 = replace;
    appkit::msg_send(*view, "setMarkedText:selectedRange:replacementRange:", m);
    frames(1);
  }
  void insert(std::string input, appkit::Range replace = {appkit::kNSNotFound, 0}) {
    appkit::Message m;
    m.text = std::move(input);
    m.range = replace;
    appkit::msg_send(*view, "insertText:replacementRange:", m);
    frames(1);
  }
  uint64_t caret_utf16() { return appkit::msg_send(*view, "selectedRange").range.location; }

  std::optional<float> caret_x() {
    if (!context().text_caret) return std::nullopt;
    return context().text_caret->min.x;
  }

  void picture(const std::string& name) {
    settle();
    auto frame = handle->gui().read_frame();
    ASSERT_TRUE(frame.has_value());
    std::filesystem::create_directories(QUENLO_TEST_PICTURES);
    EXPECT_TRUE(shell::write_png(std::string(QUENLO_TEST_PICTURES) + "/" + name, *frame));
  }

  FieldSpec spec;
  bool shown = true;
  std::string text;
  gui::Response last;
  RecordingToolRunner tools;
  PluginShared shared;
  test::TestSeams doubles;
  const Seams seams{doubles.clock, doubles.sleeper, doubles.env,     doubles.spawner,
                    tools,         doubles.opener,  doubles.sockets, doubles.waiter};
  std::shared_ptr<appkit::Window> host;
  std::unique_ptr<shell::EditorWindowHandle> handle;
  appkit::View* view = nullptr;
  double time = 1000;
};

TEST_F(FieldWindow, TypedTextGoesThroughTheInputMethodIntoTheFieldAndTheCaretIsPublished) {
  open();
  // Without a field being edited, keys are not the plug-in's and no input method is offered.
  EXPECT_EQ(appkit::msg_send(*view, "inputContext").object, nullptr);
  type("x");
  EXPECT_EQ(text, "");
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());

  click_field();
  EXPECT_TRUE(last.has_focus);
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_NE(appkit::msg_send(*view, "inputContext").object, nullptr);
  uint64_t before = caret_utf16();
  uint64_t activations = appkit::app().input_context_activations();
  type("Lo-fi beats");
  EXPECT_EQ(text, "Lo-fi beats");
  EXPECT_EQ(caret_utf16(), before + 11);
  EXPECT_GE(appkit::app().input_context_activations(), activations + 11);

  // The candidate window's place: the caret, in screen coordinates inside the host window.
  win::ImeRect published = win::ime_rect().get();
  ASSERT_TRUE(published.valid);
  EXPECT_GE(published.width, 1.0f);
  appkit::Rect r = appkit::msg_send(*view, "firstRectForCharacterRange:actualRange:").rect;
  EXPECT_GT(r.origin.x, 100.0);
  EXPECT_LT(r.origin.x, 500.0);
  EXPECT_GT(r.origin.y, 100.0);
  EXPECT_LT(r.max_y(), 300.0);
  EXPECT_GT(r.size.height, 10.0);
  picture("text-field-latin.png");

  // Enter ends editing and inserts nothing; the keys then go back to the host.
  key(kReturnKey, "\r");
  settle();
  EXPECT_EQ(text, "Lo-fi beats");
  EXPECT_FALSE(last.has_focus);
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_FALSE(win::ime_rect().get().valid);
  type("y");
  EXPECT_EQ(text, "Lo-fi beats");
}

TEST_F(FieldWindow, AFieldNoLongerDrawnHandsTheKeysBack) {
  open();
  click_field();
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  shown = false;
  handle->gui().context().request_repaint();
  settle();
  EXPECT_FALSE(mac::TEXT_FIELD_ACTIVE.load());
  EXPECT_FALSE(win::ime_rect().get().valid);
  type("x");
  EXPECT_EQ(text, "");
}

TEST_F(FieldWindow, ACompositionShowsUnderlinedAtTheCaretAndCommitsOnce) {
  open();
  click_field();
  type("City ");
  marked("に", {1, 0});
  marked("にほ", {2, 0});
  settle();
  EXPECT_EQ(text, "City ");
  // A Vietnamese Telex composition in progress, in letters the window's fonts hold.
  marked("Viê", {3, 0});
  settle();
  EXPECT_EQ(text, "City ");  // the composition is shown, not yet in the text
  EXPECT_TRUE(appkit::msg_send(*view, "hasMarkedText").yes);
  EXPECT_EQ(appkit::msg_send(*view, "markedRange").range.length, 3u);  // "Viê"
  // Keys during the composition belong to the input method: Return does not end editing.
  bool composing_key_seen = false;
  appkit::app().input_method = [&](appkit::Object&, const appkit::Event&) {
    composing_key_seen = true;
    return true;
  };
  key(kReturnKey, "\r");
  appkit::app().input_method = nullptr;
  EXPECT_TRUE(composing_key_seen);
  EXPECT_TRUE(last.has_focus);
  picture("text-field-composing.png");

  insert("日本");
  settle();
  EXPECT_EQ(text, "City 日本");
  EXPECT_FALSE(appkit::msg_send(*view, "hasMarkedText").yes);

  // A composition that ends without text leaves the text as it was.
  marked("ka", {2, 0});
  marked("", {0, 0});
  settle();
  EXPECT_EQ(text, "City 日本");
}

TEST_F(FieldWindow, AnAccentChosenFromAHeldKeyReplacesTheTypedLetter) {
  open();
  click_field();
  type("caf");
  type("e");
  uint64_t caret = caret_utf16();
  // The accent menu first shows the base letter as a composition over the typed one...
  marked("e", {1, 0}, {caret - 1, 1});
  frames(3);
  // ...then commits the accented letter.
  insert("é");
  settle();
  EXPECT_EQ(text, "café");
}

TEST_F(FieldWindow, PasteTakesTheClipboardWithLineBreaksAsSpacesAndCopyWritesIt) {
  open();
  click_field();
  type("mood: ");
  tools.answer(ToolResult{0, 0, false, "warm\r\nslow\nhazy", {}});
  shortcut(kVKey, "v");
  settle();
  EXPECT_EQ(text, "mood: warm slow hazy");
  ASSERT_FALSE(tools.runs().empty());
  EXPECT_EQ(tools.runs().back().path, "/usr/bin/pbpaste");

  // A paste of only a line break inserts one space; a failing clipboard tool pastes nothing.
  tools.answer(ToolResult{0, 0, false, "\r\n", {}});
  shortcut(kVKey, "v");
  settle();
  EXPECT_EQ(text, "mood: warm slow hazy ");
  tools.answer(ToolResult{1, 0, false, "ignored", {}});
  shortcut(kVKey, "v");
  settle();
  EXPECT_EQ(text, "mood: warm slow hazy ");

  // Select all and copy: the text goes to the clipboard tool's input.
  shortcut(0, "a");
  shortcut(kCKey, "c");
  settle();
  EXPECT_EQ(tools.runs().back().path, "/usr/bin/pbcopy");
  EXPECT_EQ(tools.runs().back().stdin_text, "mood: warm slow hazy ");
  // Control with Command is not an edit shortcut of the field.
  appkit::Event e = key_event(appkit::EventType::KeyDown, kCKey, "c",
                              appkit::kCommandFlag | appkit::kControlFlag);
  EXPECT_FALSE(key_equivalent(e));
}

TEST_F(FieldWindow, TheCharacterLimitHoldsForTypingPastingAndCommits) {
  open({.limit = true, .frame = true});
  click_field();
  tools.answer(ToolResult{0, 0, false, std::string(150, 'a'), {}});
  shortcut(kVKey, "v");
  settle();
  EXPECT_EQ(text.size(), kTextFieldCharLimit);
  type("b");
  insert("日本");
  settle();
  EXPECT_EQ(text, std::string(kTextFieldCharLimit, 'a'));
  picture("text-field-framed-full.png");
}

TEST_F(FieldWindow, ArrowsFollowTheScreenInHebrewAndNotAfterALatinWord) {
  open();
  click_field();
  type("שלום");
  key(kHomeKey);  // the start of the text: in right-to-left text the caret stands rightmost
  auto start = caret_x();
  ASSERT_TRUE(start.has_value());
  key(kLeftKey);
  auto moved = caret_x();
  ASSERT_TRUE(moved.has_value());
  EXPECT_LT(*moved, *start);  // Left moved the caret left on screen, one letter into the word
  key(kRightKey);
  EXPECT_FLOAT_EQ(*caret_x(), *start);

  // A Latin word: the arrows are not swapped.
  text.clear();
  settle();
  type("abc");
  key(kHomeKey);
  auto latin_start = caret_x();
  key(kRightKey);
  EXPECT_GT(*caret_x(), *latin_start);
}

TEST_F(FieldWindow, MixedHebrewArabicAndLatinWithACaretAndASelectionAcrossTheDirectionChange) {
  open();
  click_field();
  type("Song שיר חדש and أغنية 42");
  EXPECT_EQ(text, "Song שיר חדש and أغنية 42");
  // Where "So|ng" and the right end of the Hebrew words stand on screen.
  key(kHomeKey);
  key(kRightKey);
  key(kRightKey);
  gui::RectF latin = *context().text_caret;
  for (int i = 0; i < 3; ++i) key(kRightKey);
  gui::RectF hebrew_end = *context().text_caret;
  ASSERT_GT(hebrew_end.min.x, latin.min.x);
  // A drag from inside the Latin word into the Hebrew one: the selection crosses the direction
  // change and the caret stands between Hebrew letters.
  float y = latin.center().y;
  drag({latin.min.x, y}, {hebrew_end.min.x - 11, y});
  ASSERT_TRUE(caret_x().has_value());
  EXPECT_LT(*caret_x(), hebrew_end.min.x);
  EXPECT_GT(*caret_x(), latin.min.x + 15);
  picture("text-field-mixed-rtl.png");
}

TEST_F(FieldWindow, AHintWhileEmptyAndAWrappedStyleTextOfThreeRows) {
  open({.hint = "Describe a style, e.g. dreamy synth pop"});
  picture("text-field-hint.png");
  float one_row = context().widgets().find("Style")->rect.height();

  click_field();
  type(
      "warm analog pads, tape hiss, slow drums with brushes, a walking upright bass and a "
      "sleepy trumpet over the bridge, then a long fade");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Three rows of text: the field grows to them (rows plus the 6-point margin).
  float cap = 3 * (one_row - 6) + 6;
  EXPECT_FLOAT_EQ(last.rect.height(), cap);
  picture("text-field-wrapped.png");

  // More than three rows: the field keeps the cap and scrolls so the caret stays in view.
  type(" and a second verse that goes on and on");
  EXPECT_FLOAT_EQ(last.rect.height(), cap);
  ASSERT_TRUE(context().text_caret.has_value());
  EXPECT_GE(context().text_caret->min.y, last.rect.min.y - 0.5f);
  EXPECT_LE(context().text_caret->max.y, last.rect.max.y + 0.5f);
}

TEST_F(FieldWindow, IllFormedTextFromTheInputMethodNeverCorruptsTheField) {
  open();
  click_field();
  type("ok ");
  insert(std::string("\xff\xfe", 2));
  insert("\xed\xa0\x80");  // a lone surrogate written as UTF-8
  marked(std::string("\xc3", 1), {1, 0});
  insert("z");
  settle();
  EXPECT_EQ(to_valid_utf8(text), text);
  EXPECT_EQ(text.substr(0, 3), "ok ");
  EXPECT_EQ(text.back(), 'z');
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);  // shown as replacement characters
}

}  // namespace
}  // namespace quenlo
