/*
 * Checks both directions of event conversion: editing_events turns a batch of shell events into
 * the toolkit events a text field reads, and shell_event turns one toolkit event into a shell
 * event. A table drives the first, giving each case its input, the clipboard callback's result and
 * the output expected. The last loop chains the two, so an input method event has to come back
 * unchanged.
 */
#include "gui/text_events.h"

#include <gtest/gtest.h>

#include "support/event_print.h"

namespace quenlo::gui {
namespace {

Modifiers cmd() {
  Modifiers m;
  m.command = true;
  return m;
}

// Builds a key going down; a release is spelled out as a KeyEvent whose second field is false.
KeyEvent press(Key key, Modifiers m = {}) {
  return KeyEvent{key, true, false, m};
}

TEST(EditingEvents, ShortcutsKeysTextAndInputMethodEventsInOrder) {
  Modifiers cmd_ctrl = cmd();
  cmd_ctrl.ctrl = true;
  Modifiers shift;
  shift.shift = true;
  struct Case {
    const char* name;
    std::vector<InputEvent> in;
    std::optional<std::string> clipboard;
    // Compared whole and in order, so a dropped, extra or reordered event fails the case: of the
    // three keys in the modifiers case two come out, as the Space press is left out.
    std::vector<win::ToolkitEvent> out;
  };
  const Case cases[] = {
      {"Command-C copies, Command-X cuts",
       {press(Key::C, cmd()), press(Key::X, cmd())},
       std::nullopt,
       {win::CopyEvent{}, win::CutEvent{}}},
      {"Command-V pastes the clipboard",
       {press(Key::V, cmd())},
       "two\nlines",
       {win::PasteEvent{"two\nlines"}}},
      {"Command-V with nothing to read pastes nothing",
       {press(Key::V, cmd())},
       std::nullopt,
       {win::KeyEvent{}}},
      {"with Control too it is a plain key",
       {press(Key::C, cmd_ctrl)},
       std::nullopt,
       {win::KeyEvent{win::Key::C, true, {false, true, false, true}, false, std::nullopt}}},
      {"keys keep their modifiers; keys a field has no use for are left out",
       {press(Key::ArrowLeft, shift), press(Key::Space), KeyEvent{Key::Enter, false, false, {}}},
       std::nullopt,
       {win::KeyEvent{win::Key::ArrowLeft, true, {true, false, false, false}, false, std::nullopt},
        win::KeyEvent{win::Key::Enter, false, {}, false, std::nullopt}}},
      {"text, paste and the input method in the order they came",
       {ImeEvent{ImeKind::Enabled, ""}, ImeEvent{ImeKind::Preedit, "ka"}, TextEvent{"x"},
        PasteEvent{"p"}, ImeEvent{ImeKind::Commit, "か"}, ImeEvent{ImeKind::Disabled, ""}},
       std::nullopt,
       {win::ImeEvent{win::ImeKind::Enabled, ""}, win::ImeEvent{win::ImeKind::Preedit, "ka"},
        win::TextEvent{"x"}, win::PasteEvent{"p"}, win::ImeEvent{win::ImeKind::Commit, "か"},
        win::ImeEvent{win::ImeKind::Disabled, ""}}},
      {"pointer, focus and scroll events are not editing",
       {PointerMoved{}, FocusEvent{true}, Scroll{}},
       std::nullopt,
       {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(editing_events(c.in, [&c] { return c.clipboard; }), c.out) << c.name;
  // Only a paste shortcut reads the clipboard.
  int reads = 0;
  // Neither event is a paste, so the callback must not run; the converted events themselves are
  // discarded.
  editing_events({press(Key::C, cmd()), TextEvent{"a"}}, [&] {
    ++reads;
    return std::optional<std::string>("x");
  });
  EXPECT_EQ(reads, 0);
}

TEST(ShellEvent, TheAdaptersEventsBecomeShellEventsOfTheSameContent) {
  // std::get throws if the variant holds another type, so this also checks which kind of event
  // came back.
  auto back = std::get<KeyEvent>(
      shell_event(win::KeyEvent{win::Key::Backspace, false, {}, false, std::nullopt}));
  EXPECT_EQ(back.key, Key::Backspace);
  EXPECT_FALSE(back.pressed);
  EXPECT_EQ(std::get<TextEvent>(shell_event(win::TextEvent{"é"})).text, "é");
  auto preedit = std::get<ImeEvent>(shell_event(win::ImeEvent{win::ImeKind::Preedit, "にほ"}));
  EXPECT_EQ(preedit.kind, ImeKind::Preedit);
  EXPECT_EQ(preedit.text, "にほ");
  // Round trip through a field's reading.
  for (auto kind : {win::ImeKind::Enabled, win::ImeKind::Preedit, win::ImeKind::Commit,
                    win::ImeKind::Disabled}) {
    win::ToolkitEvent e = win::ImeEvent{kind, "t"};
    // The callback can be null because input method events don't read the clipboard.
    EXPECT_EQ(editing_events({shell_event(e)}, nullptr), std::vector<win::ToolkitEvent>{e});
  }
}

}  // namespace
}  // namespace quenlo::gui
