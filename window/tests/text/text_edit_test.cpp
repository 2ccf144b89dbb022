/*
 * Drives the text editing code with lists of toolkit events and checks the text, caret, clipboard
 * output and undo steps that result. A field keeps its text and edit state from one call to the
 * next, so undo, composition and selection can be followed over several passes. Caret positions
 * count characters, not bytes, and the layout serves moves that depend on rows. A composition
 * stays out of the field's text until it is committed, and shown_text merges the two for display.
 * Pointer presses and drags work on the state directly, with a galley laid out beforehand.
 */
#include "text/text_edit.h"

#include <gtest/gtest.h>

#include "support/event_print.h"
#include "support/test_fonts.h"

namespace quenlo::win {
namespace {

using Events = std::vector<ToolkitEvent>;

// The returned function lays out whatever text it is given, so it still fits after an edit. The
// default width is far beyond the test strings and keeps them on one row.
Layouter layouter(float wrap = 1e9f) {
  return [wrap](const std::string& text) {
    return std::make_shared<const Galley>(
        test::lay_request(simple_request(text, test::test_format(), wrap)));
  };
}

// Builds a key press; the second value is false for a release, which the tests write out in full.
KeyEvent key(Key k, Modifiers m = {}) {
  return KeyEvent{k, true, m, false, std::nullopt};
}
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCmd{.command = true};
// Designated initialisers must follow the order in which the members are declared, so shift has to
// come before command.
constexpr Modifiers kCmdShift{.shift = true, .command = true};

// Holds what an edit pass needs and carries it over to the next one. In a range the first cursor
// is the primary, the moving end, so select(a, b) leaves the caret at b and the anchor at a.
// caret_index reads through the cursor and needs one to have been set.
struct Field {
  explicit Field(std::string t = {}) : text(std::move(t)) {}
  std::string text;
  TextEditState state;
  TextEditOptions options;
  Layouter layout = layouter();

  EditOutput send(Events events) { return apply_edit_events(text, state, events, options, layout); }
  void caret(size_t i) { state.cursor = CCursorRange{{i, true}, {i, true}}; }
  void select(size_t a, size_t b) { state.cursor = CCursorRange{{b, true}, {a, true}}; }
  size_t caret_index() const { return state.cursor->primary.index; }
};

TEST(TextEdit, TypingDeletingAndMoving) {
  struct Case {
    const char* name;
    std::string text;
    size_t caret;
    Events events;
    std::string result;
    size_t caret_after;
  };
  // Word moves stop at the near edge of the space going right, 0 to 3, and at the start of the
  // word going left, 7 to 4 to 0. Backspace with command deletes from the start of the row to the
  // caret, so "one two" with the caret at 5 leaves "wo". A caret at 10 in "abc" counts as 3 before
  // the key acts.
  const Case cases[] = {
      {"type", "", 0, {TextEvent{"ab"}, TextEvent{"c"}}, "abc", 3},
      {"type in the middle", "ad", 1, {TextEvent{"bc"}}, "abcd", 3},
      {"backspace", "abc", 2, {key(Key::Backspace)}, "ac", 1},
      {"backspace at the start", "abc", 0, {key(Key::Backspace)}, "abc", 0},
      {"delete", "abc", 1, {key(Key::Delete)}, "ac", 1},
      {"delete at the end", "abc", 3, {key(Key::Delete)}, "abc", 3},
      {"word backspace", "one two", 7, {key(Key::Backspace, kAlt)}, "one ", 4},
      {"word delete", "one two", 0, {key(Key::Delete, kAlt)}, " two", 0},
      {"line backspace", "one two", 5, {key(Key::Backspace, kCmd)}, "wo", 0},
      {"left and right",
       "abc",
       1,
       {key(Key::ArrowRight), key(Key::ArrowRight), key(Key::ArrowLeft)},
       "abc",
       2},
      {"word right", "one two", 0, {key(Key::ArrowRight, kAlt)}, "one two", 3},
      {"word left",
       "one two",
       7,
       {key(Key::ArrowLeft, kAlt), key(Key::ArrowLeft, kAlt)},
       "one two",
       0},
      {"text start and end", "one two", 3, {key(Key::ArrowDown, kCmd)}, "one two", 7},
      {"emoji is one character", "a\xF0\x9F\x8E\xB8", 2, {key(Key::Backspace)}, "a", 1},
      {"key releases do nothing",
       "abc",
       3,
       {KeyEvent{Key::Backspace, false, {}, false, std::nullopt}},
       "abc",
       3},
      {"caret past a shrunk text is clamped", "abc", 10, {key(Key::Backspace)}, "ab", 2},
  };
  for (const auto& c : cases) {
    Field f{c.text};
    f.caret(c.caret);
    f.send(c.events);
    EXPECT_EQ(f.text, c.result) << c.name;
    EXPECT_EQ(f.caret_index(), c.caret_after) << c.name;
  }
}

TEST(TextEdit, SelectionIsReplacedCollapsedAndExtended) {
  Field f{"hello world"};
  f.select(0, 5);
  f.send({TextEvent{"bye"}});
  EXPECT_EQ(f.text, "bye world");
  // An arrow without shift collapses the selection to the edge on its side, here 2 or 6, and does
  // not step one character further.
  f.select(2, 6);
  f.send({key(Key::ArrowLeft)});
  EXPECT_EQ(f.state.cursor, (CCursorRange{{2, true}, {2, true}}));
  f.select(2, 6);
  f.send({key(Key::ArrowRight)});
  EXPECT_EQ(f.caret_index(), 6u);
  // Shift moves the primary end and leaves the anchor at 6.
  f.send({key(Key::ArrowRight, kShift), key(Key::ArrowRight, kShift)});
  EXPECT_EQ(f.state.cursor->secondary.index, 6u);
  EXPECT_EQ(f.caret_index(), 8u);
  f.send({key(Key::Backspace)});  // "rl" was selected
  EXPECT_EQ(f.text, "bye wod");
  EXPECT_EQ(f.caret_index(), 6u);
}

TEST(TextEdit, ClipboardAndSelectAll) {
  Field f{"one two"};
  f.caret(3);
  EXPECT_FALSE(f.send({CopyEvent{}}).copied);  // nothing selected
  // Events of one pass apply in order, so the copy already sees the selection made by the key
  // before it.
  EXPECT_EQ(f.send({key(Key::A, kCmd), CopyEvent{}}).copied, "one two");
  f.select(4, 7);
  EditOutput cut = f.send({CutEvent{}});
  EXPECT_EQ(cut.copied, "two");
  EXPECT_TRUE(cut.changed);
  EXPECT_EQ(f.text, "one ");
  f.send({PasteEvent{"three"}});
  EXPECT_EQ(f.text, "one three");
  // Moving the caret is not reported as a change of the text.
  EXPECT_FALSE(f.send({key(Key::ArrowLeft)}).changed);
}

TEST(TextEdit, CharacterLimitHoldsForTypingPastingAndCommits) {
  Field f{std::string(98, 'x')};
  f.options.char_limit = 100;
  f.caret(98);
  // Two places are left under the limit, so the insertion is cut to "ab" and not refused as a
  // whole.
  f.send({TextEvent{"abcd"}});
  EXPECT_EQ(f.text, std::string(98, 'x') + "ab");
  f.send({PasteEvent{"more"}, ImeEvent{ImeKind::Commit, "\xE4\xBD\xA0"}});
  EXPECT_EQ(char_count(f.text), 100u);
  // Replacing a selection frees its room first.
  f.select(0, 3);
  // Deleting three characters leaves 97, so three of the four pasted ones fit, counted as
  // characters although each takes three bytes.
  f.send({PasteEvent{"\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97\xE5\x90\x97"}});
  EXPECT_EQ(f.text, "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97" + std::string(95, 'x') + "ab");
  // A text already over the limit can still be shortened.
  Field over{std::string(120, 'y')};
  over.options.char_limit = 100;
  over.caret(120);
  over.send({TextEvent{"z"}, key(Key::Backspace)});
  EXPECT_EQ(over.text, std::string(119, 'y'));
}

TEST(TextEdit, UndoGroupsTypingAndRedoes) {
  Field f;
  f.caret(0);
  // Typing joins into one undo step even across two passes, while the paste after a caret move
  // forms its own. The first undo therefore removes P and the second removes "abc" at once.
  f.send({TextEvent{"a"}, TextEvent{"b"}});
  f.send({TextEvent{"c"}});
  f.send({key(Key::ArrowLeft), PasteEvent{"P"}});
  EXPECT_EQ(f.text, "abPc");
  f.send({key(Key::Z, kCmd)});
  EXPECT_EQ(f.text, "abc");
  f.send({key(Key::Z, kCmd)});
  EXPECT_EQ(f.text, "");
  f.send({key(Key::Z, kCmd)});  // nothing more to undo
  EXPECT_EQ(f.text, "");
  f.send({key(Key::Z, kCmdShift)});
  EXPECT_EQ(f.text, "abc");
  f.send({key(Key::Y, kCmd)});
  EXPECT_EQ(f.text, "abPc");
  EXPECT_EQ(f.caret_index(), 3u);
}

TEST(TextEdit, CompositionIsShownAtTheCaretUntilCommitted) {
  Field f{"ab"};
  f.caret(1);
  f.send({ImeEvent{ImeKind::Enabled, ""}, ImeEvent{ImeKind::Preedit, "ni"}});
  EXPECT_EQ(f.text, "ab");  // the field's text holds no composition
  // The composition "ni" is inserted at caret 1, covers characters 1 to 3 and has the shown caret
  // at its end.
  ShownText shown = shown_text(f.text, f.state);
  EXPECT_EQ(shown.text, "anib");
  EXPECT_EQ(shown.composition_begin, 1u);
  EXPECT_EQ(shown.composition_end, 3u);
  EXPECT_EQ(shown.cursor->primary.index, 3u);
  f.send({ImeEvent{ImeKind::Commit, "\xE4\xBD\xA0"}, ImeEvent{ImeKind::Disabled, ""}});
  EXPECT_EQ(f.text,
            "a\xE4\xBD\xA0"
            "b");
  EXPECT_FALSE(f.state.composition);
  EXPECT_EQ(shown_text(f.text, f.state).text, f.text);
  // One undo takes back the whole composition, with no step for the preedit text.
  f.send({key(Key::Z, kCmd)});
  EXPECT_EQ(f.text, "ab");
}

TEST(TextEdit, CompositionReplacesTheSelection) {
  Field f{"abcd"};
  f.select(1, 3);
  f.send({ImeEvent{ImeKind::Enabled, ""}, ImeEvent{ImeKind::Preedit, "k"}});
  EXPECT_EQ(f.text, "ad");
  // An empty preedit followed by the end of the composition commits nothing, and the replaced "bc"
  // does not come back.
  f.send({ImeEvent{ImeKind::Preedit, ""}, ImeEvent{ImeKind::Disabled, ""}});
  EXPECT_EQ(f.text, "ad");
  EXPECT_EQ(shown_text(f.text, f.state).text, "ad");
}

TEST(TextEdit, AccentMenuSequenceShowsOneLetter) {
  // The adapter's passes for holding e and choosing an accent.
  Field f;
  f.caret(0);
  f.send({TextEvent{"e"}});
  f.send({KeyEvent{Key::Backspace, true, {}, false, std::nullopt},
          KeyEvent{Key::Backspace, false, {}, false, std::nullopt}});
  f.send({ImeEvent{ImeKind::Enabled, ""}, ImeEvent{ImeKind::Preedit, "e"}});
  // The Backspace has already removed the typed e; otherwise it would show next to the composed
  // one.
  EXPECT_EQ(shown_text(f.text, f.state).text, "e");
  f.send({ImeEvent{ImeKind::Commit, "\xC3\xA9"}, ImeEvent{ImeKind::Disabled, ""}});
  EXPECT_EQ(f.text, "\xC3\xA9");
}

TEST(TextEdit, IllFormedTextIsEditedWithoutHarm) {
  // The cut-off sequence at the end counts as one character, so one Backspace removes both of its
  // bytes. The literal is split because a b directly after \xFF would be read as another hex
  // digit.
  Field f{std::string("a\xFF") + "b\xE9\x9F"};  // a, ?, b, ? as the layout shows it
  EXPECT_EQ(char_count(f.text), 4u);
  f.caret(4);
  f.send({key(Key::Backspace)});
  EXPECT_EQ(f.text,
            "a\xFF"
            "b");
  f.caret(1);
  f.send({TextEvent{"x"}});
  EXPECT_EQ(f.text,
            "ax\xFF"
            "b");  // the other bytes stay as they were
  f.caret(3);
  // Inserted text is made well formed: the lone \xC3 becomes one U+FFFD and the three bytes of an
  // encoded surrogate become three, which gives the four below.
  f.send({key(Key::Backspace), PasteEvent{"\xC3"}, ImeEvent{ImeKind::Commit, "\xED\xA0\x80"}});
  EXPECT_EQ(f.text,
            "ax\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
}

TEST(TextEdit, RowsMoveTheCaretUpDownHomeAndEnd) {
  Field f{"abc def"};
  f.layout = layouter(30);  // rows "abc " and "def"
  f.caret(1);
  f.send({key(Key::ArrowDown)});
  EXPECT_EQ(f.caret_index(), 5u);
  f.send({key(Key::ArrowUp)});
  EXPECT_EQ(f.caret_index(), 1u);
  f.send({key(Key::ArrowUp)});
  EXPECT_EQ(f.caret_index(), 0u);
  f.caret(5);
  f.send({key(Key::Home)});
  // Index 4 belongs to both rows. Home sets the flag for the start of the second row, while End on
  // the first row clears it so that the caret stays there.
  EXPECT_EQ(f.state.cursor->primary, (CCursor{4, true}));
  f.send({key(Key::End, kShift)});
  EXPECT_EQ(f.state.cursor->primary, (CCursor{7, false}));
  EXPECT_EQ(f.state.cursor->secondary.index, 4u);
  f.caret(2);
  f.send({key(Key::End)});
  EXPECT_EQ(f.state.cursor->primary, (CCursor{4, false}));  // the end of the first row
  // The caret is at x 35, past the end of "def" at 30, so it lands at the end of that row.
  f.send({key(Key::ArrowDown)});
  EXPECT_EQ(f.caret_index(), 7u);
}

TEST(TextEdit, PointerPlacesSelectsAndDrags) {
  std::string text = "one two three";
  auto g = layouter()(text);
  TextEditState st;
  // 42 is past the centre of t at 40 but before that of w at 52, so the caret goes between them.
  press_at(st, text, *g, {42, 5}, false, 1);  // t at 35..45, w at 45..59
  EXPECT_EQ(st.cursor->primary.index, 5u);
  press_at(st, text, *g, {1, 5}, true, 1);
  EXPECT_EQ(st.cursor->secondary.index, 5u);
  EXPECT_EQ(st.cursor->primary.index, 0u);
  // The last argument is the click count: two selects the word, three the whole of this one-row
  // text. The drag that follows a double click keeps the word's start, 4, as its anchor.
  press_at(st, text, *g, {42, 5}, false, 2);
  EXPECT_EQ(st.cursor, (CCursorRange{{7, true}, {4, true}}));
  drag_to(st, *g, {500, 5});
  EXPECT_EQ(st.cursor->primary.index, 13u);
  EXPECT_EQ(st.cursor->secondary.index, 4u);
  press_at(st, text, *g, {42, 5}, false, 3);
  EXPECT_EQ(st.cursor->start(), 0u);
  EXPECT_EQ(st.cursor->end(), 13u);
}

}  // namespace
}  // namespace quenlo::win
