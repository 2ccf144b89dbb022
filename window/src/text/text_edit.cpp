/*
 * Applies a frame's input events to a field's text and caret, and turns presses and drags into
 * caret places. An Editor lives for one apply_edit_events call, borrowing the text and the lasting
 * state. Insertions and deletions go through replace_selection, which records an undo point,
 * edits, and drops the cached layout; undo and redo swap whole snapshots instead. Layout is
 * requested only when a movement needs rows. Cursors count characters while the string is edited
 * in bytes, so positions pass through byte_offset.
 */
#include "text/text_edit.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/unicode_text.h"
#include "text/rtl_caret.h"

namespace quenlo::win {
namespace {

constexpr size_t kUndoLimit = 100;

bool is_word_char(char32_t c) {
  return c == U'_' || u_isalnum(static_cast<UChar32>(c));
}

// In "foo, bar" a caret at 8 goes to 5, and from there to 0: separators are skipped first, then
// the word.
size_t prev_word_boundary(const std::u32string& s, size_t i) {
  while (i > 0 && !is_word_char(s[i - 1])) --i;
  while (i > 0 && is_word_char(s[i - 1])) --i;
  return i;
}

size_t next_word_boundary(const std::u32string& s, size_t i) {
  while (i < s.size() && !is_word_char(s[i])) ++i;
  while (i < s.size() && is_word_char(s[i])) ++i;
  return i;
}

CCursorRange word_around(const std::u32string& s, size_t i) {
  bool at_word = (i < s.size() && is_word_char(s[i])) || (i > 0 && is_word_char(s[i - 1]));
  // Away from a word the one character after i is selected; at the end of the text the range is
  // empty.
  if (!at_word) return {{std::min(i + 1, s.size()), true}, {i, true}};
  size_t a = i, b = i;
  while (a > 0 && is_word_char(s[a - 1])) --a;
  while (b < s.size() && is_word_char(s[b])) ++b;
  return {{b, true}, {a, true}};
}

CCursorRange collapsed(size_t index) {
  return {{index, true}, {index, true}};
}

class Editor {
 public:
  Editor(std::string& text, TextEditState& st, const TextEditOptions& opt, const Layouter& layout)
      : text_(text), st_(st), opt_(opt), layout_(layout) {
    // Gives a field without a cursor a caret at the end and cuts stored indices to the current
    // text. cur() relies on the cursor being set here.
    size_t n = char_count(text_);
    CCursorRange c = st_.cursor.value_or(collapsed(n));
    c.primary.index = std::min(c.primary.index, n);
    c.secondary.index = std::min(c.secondary.index, n);
    st_.cursor = c;
  }

  // Only TextEvent counts as typing. Paste, cut and a composition's commit each become an undo
  // step of their own.
  void apply(const ToolkitEvent& e) {
    if (auto* k = std::get_if<KeyEvent>(&e)) {
      if (k->pressed) on_key(*k);
    } else if (auto* t = std::get_if<TextEvent>(&e)) {
      replace_selection(t->text, true);
    } else if (auto* p = std::get_if<PasteEvent>(&e)) {
      replace_selection(p->text, false);
    } else if (std::holds_alternative<CopyEvent>(e)) {
      copy();
    } else if (std::holds_alternative<CutEvent>(e)) {
      if (copy()) replace_selection("", false);
    } else if (auto* i = std::get_if<ImeEvent>(&e)) {
      on_ime(*i);
    }
  }

  EditOutput out;

 private:
  CCursorRange& cur() { return *st_.cursor; }

  // The reference lasts until galley_ is reset, so it must not be held across a text change. A
  // layouter returning null is treated as a text without rows.
  const Galley& galley() {
    if (!galley_) galley_ = layout_(text_);
    if (!galley_) galley_ = std::make_shared<const Galley>();
    return *galley_;
  }

  // Must run before the text changes, as it stores the state to return to. The early return leaves
  // no stale redo entries: typing is set only after redo was cleared, and restore turns it off.
  void remember(bool typing) {
    if (typing && st_.typing) return;  // typed text is undone in one step
    st_.undo.push_back({text_, cur()});
    if (st_.undo.size() > kUndoLimit) st_.undo.erase(st_.undo.begin());
    st_.redo.clear();
    st_.typing = typing;
  }

  // With a limit of 10, a text of 9 characters and 2 selected, 7 remain and 3 of the inserted
  // characters fit. The selection is removed even if none fit.
  void replace_selection(std::string_view insert, bool typing) {
    size_t a = cur().start();
    size_t at = byte_offset(text_, a), end = byte_offset(text_, cur().end());
    size_t count = char_count(text_) - (cur().end() - a);
    size_t room = opt_.char_limit > count ? opt_.char_limit - count : 0;
    std::string piece = to_valid_utf8(first_scalars(insert, room));
    // Returns before remember, so an edit that changes nothing adds no undo step.
    if (at == end && piece.empty()) return;
    remember(typing);
    text_.replace(at, end - at, piece);
    cur() = collapsed(a + char_count(piece));
    galley_.reset();
    out.changed = true;
  }

  // False for an empty selection, which makes a cut without a selection leave the text alone.
  bool copy() {
    if (cur().empty()) return false;
    size_t a = byte_offset(text_, cur().start());
    out.copied = text_.substr(a, byte_offset(text_, cur().end()) - a);
    return true;
  }

  // Undo and redo are the same step with the stacks exchanged: the current state goes onto one as
  // the other's top is taken.
  void restore(std::vector<UndoPoint>& from, std::vector<UndoPoint>& to) {
    if (from.empty()) return;
    to.push_back({text_, cur()});
    text_ = std::move(from.back().text);
    cur() = from.back().cursor;
    from.pop_back();
    st_.typing = false;
    galley_.reset();
    out.changed = true;
  }

  // The caret's own prefer_next_row picks the row at a wrap. With rows of 5 and 3 glyphs and index
  // 5, the edges are 5 and 8 when the next row is preferred, otherwise 0 and 5.
  size_t row_edge(size_t index, bool end) {
    Cursor c = from_ccursor(galley(), {index, cur().primary.prefer_next_row});
    const Galley& g = galley();
    if (g.rows.empty()) return index;
    size_t n = g.rows[std::min(c.rcursor.row, g.rows.size() - 1)].glyphs.size();
    return from_rcursor(g, {c.rcursor.row, end ? n : 0}).ccursor.index;
  }

  // The place a horizontal move or deletion goes to from the caret.
  size_t horizontal_target(bool forward, const Modifiers& m) {
    size_t i = cur().primary.index, n = char_count(text_);
    if (m.command) return row_edge(i, forward);
    if (m.alt || m.ctrl) {
      std::u32string s = chars_of(text_);
      return forward ? next_word_boundary(s, i) : prev_word_boundary(s, i);
    }
    return forward ? std::min(i + 1, n) : (i > 0 ? i - 1 : 0);
  }

  // Moving the caret ends the typing group, so text typed afterwards is undone separately.
  void move_to(CCursor c, bool extend) {
    cur().primary = c;
    if (!extend) cur().secondary = c;
    st_.typing = false;
  }

  void move_horizontal(bool forward, const Modifiers& m) {
    // Without Shift an arrow collapses the selection to its edge on that side and moves no
    // further.
    if (!m.shift && !cur().empty()) {
      return move_to({forward ? cur().end() : cur().start(), true}, false);
    }
    size_t target = horizontal_target(forward, m);
    // The end of a wrapped row has the same index as the next row's start; a false flag keeps the
    // caret on the row it was on.
    move_to({target, !(m.command && forward)}, m.shift);
  }

  void move_vertical(bool up, const Modifiers& m) {
    if (m.command) return move_to({up ? 0 : char_count(text_), true}, m.shift);
    const Galley& g = galley();
    Cursor c = from_ccursor(g, cur().primary);
    move_to((up ? cursor_row_up(g, c) : cursor_row_down(g, c)).ccursor, m.shift);
  }

  void erase(bool forward, const Modifiers& m) {
    // Deletes by first selecting up to the target. At the edge of the text that selection is empty
    // and replace_selection does nothing.
    if (cur().empty()) cur().secondary = {horizontal_target(forward, m), true};
    replace_selection("", false);
  }

  void on_command(const KeyEvent& k) {
    if (k.key == Key::A) {
      cur() = {{char_count(text_), true}, {0, true}};
    } else if (k.key == Key::Z && !k.modifiers.shift) {
      // Has to come before the redo branch, which accepts Z whatever the Shift state.
      restore(st_.undo, st_.redo);
    } else if (k.key == Key::Y || k.key == Key::Z) {
      restore(st_.redo, st_.undo);
    }
  }

  void on_key(const KeyEvent& k) {
    const Modifiers& m = k.modifiers;
    switch (k.key) {
      case Key::Backspace:
        return erase(false, m);
      case Key::Delete:
        return erase(true, m);
      case Key::ArrowLeft:
        return move_horizontal(false, m);
      case Key::ArrowRight:
        return move_horizontal(true, m);
      case Key::ArrowUp:
        return move_vertical(true, m);
      case Key::ArrowDown:
        return move_vertical(false, m);
      case Key::Home:
        return move_to({row_edge(cur().primary.index, false), true}, m.shift);
      case Key::End:
        return move_to({row_edge(cur().primary.index, true), false}, m.shift);
      case Key::Enter:
        return replace_selection("\n", false);
      default:
        if (m.command) on_command(k);
    }
  }

  void on_ime(const ImeEvent& e) {
    switch (e.kind) {
      case ImeKind::Enabled:
        st_.composition = std::string();
        break;
      case ImeKind::Preedit:
        // A composition replaces the selection, as typing does.
        if (!e.text.empty()) replace_selection("", false);
        // The composition stays in the state and enters the text only on commit, so preedit
        // updates themselves add no undo steps.
        st_.composition = to_valid_utf8(e.text);
        break;
      case ImeKind::Commit:
        replace_selection(e.text, false);
        st_.composition.reset();
        break;
      case ImeKind::Disabled:
        st_.composition.reset();
        break;
    }
  }

  std::string& text_;
  TextEditState& st_;
  const TextEditOptions& opt_;
  const Layouter& layout_;
  // Null or the layout of the current text_; whatever changes text_ must reset it.
  std::shared_ptr<const Galley> galley_;
};

}  // namespace

size_t char_count(std::string_view text) {
  return scalar_count(text);
}

size_t byte_offset(std::string_view text, size_t char_index) {
  return first_scalars(text, char_index).size();
}

// Entry i is the character at cursor index i, which the word functions depend on.
std::u32string chars_of(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    Utf8Step step = utf8_next(text, i);
    out.push_back(step.scalar);
    i += step.length;
  }
  return out;
}

EditOutput apply_edit_events(std::string& text, TextEditState& state,
                             const std::vector<ToolkitEvent>& events,
                             const TextEditOptions& options, const Layouter& layout) {
  Editor editor(text, state, options, layout);
  // Order matters: each event acts on the text and caret left by the one before.
  for (const auto& e : events) editor.apply(e);
  return editor.out;
}

// The click count is tested before Shift, so a double press with Shift still selects a word. With
// Shift the secondary end stays as the anchor.
void press_at(TextEditState& state, const std::string& text, const Galley& galley, Vec2 point,
              bool shift, int click_count) {
  CCursor c = cursor_at_point(galley, point).ccursor;
  c.index = std::min(c.index, char_count(text));
  state.typing = false;
  if (click_count >= 3) {
    state.cursor = CCursorRange{{char_count(text), true}, {0, true}};
  } else if (click_count == 2) {
    state.cursor = word_around(chars_of(text), c.index);
  } else if (shift && state.cursor) {
    state.cursor->primary = c;
  } else {
    state.cursor = CCursorRange{c, c};
  }
}

// Only the primary end moves, so dragging after a double press on a word selects from the word's
// start. The index is not cut to the text here; shown_text and the Editor do that.
void drag_to(TextEditState& state, const Galley& galley, Vec2 point) {
  CCursor c = cursor_at_point(galley, point).ccursor;
  if (!state.cursor) state.cursor = CCursorRange{c, c};
  state.cursor->primary = c;
}

// Leaves the state untouched. With "abcd", the caret at 2 and composition "xy", the result is
// "abxycd" with bytes 2 to 4 marked and the caret at 4.
ShownText shown_text(const std::string& text, const TextEditState& state) {
  ShownText shown{text, 0, 0, state.cursor};
  if (!state.cursor) return shown;
  size_t n = char_count(text);
  CCursorRange c = *state.cursor;
  c.primary.index = std::min(c.primary.index, n);
  c.secondary.index = std::min(c.secondary.index, n);
  shown.cursor = c;
  if (!state.composition || state.composition->empty()) return shown;
  size_t at = byte_offset(text, c.primary.index);
  shown.text.insert(at, *state.composition);
  shown.composition_begin = at;
  shown.composition_end = at + state.composition->size();
  shown.cursor = collapsed(c.primary.index + char_count(*state.composition));
  return shown;
}

}  // namespace quenlo::win
