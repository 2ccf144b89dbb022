#pragma once
// The editing core of the editor's text fields: a caret and selection over the field's UTF-8
// text, the keys, text, clipboard and input-method events of one frame applied in order, an
// undo history, and the text as shown while a composition runs. Text that is not valid UTF-8
// is edited as the layout shows it: each ill-formed part counts as one character.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/toolkit_event.h"
#include "text/text_cursor.h"
#include "text/text_layout.h"

namespace quenlo::win {

struct CCursorRange {
  CCursor primary;    // where the caret is
  CCursor secondary;  // the other end of the selection
  bool empty() const { return primary.index == secondary.index; }
  size_t start() const { return std::min(primary.index, secondary.index); }
  size_t end() const { return std::max(primary.index, secondary.index); }
  bool operator==(const CCursorRange&) const = default;
};

struct UndoPoint {
  std::string text;
  CCursorRange cursor;
};

struct TextEditState {
  std::optional<CCursorRange> cursor;      // none until the field was focused
  std::optional<std::string> composition;  // the input method's text, shown at the caret
  std::vector<UndoPoint> undo;
  std::vector<UndoPoint> redo;
  bool typing = false;  // the last change was typed text, which undo groups
};

struct TextEditOptions {
  size_t char_limit = std::numeric_limits<size_t>::max();
};

// The field's text laid out as the field shows it without a composition.
using Layouter = std::function<std::shared_ptr<const Galley>(const std::string& text)>;

struct EditOutput {
  bool changed = false;
  std::optional<std::string> copied;  // for the clipboard
};

EditOutput apply_edit_events(std::string& text, TextEditState& state,
                             const std::vector<ToolkitEvent>& events,
                             const TextEditOptions& options, const Layouter& layout);

// Pointer: a press places the caret (Shift extends the selection; a double press selects a
// word, a triple press everything); a drag extends the selection.
void press_at(TextEditState& state, const std::string& text, const Galley& galley, Vec2 point,
              bool shift, int click_count);
void drag_to(TextEditState& state, const Galley& galley, Vec2 point);

// The text as shown: the composition inserted at the caret, its byte range, and the caret and
// selection in the shown text's characters.
struct ShownText {
  std::string text;
  size_t composition_begin = 0;  // bytes
  size_t composition_end = 0;
  std::optional<CCursorRange> cursor;
};
ShownText shown_text(const std::string& text, const TextEditState& state);

// Character index helpers over UTF-8 text.
size_t char_count(std::string_view text);
size_t byte_offset(std::string_view text, size_t char_index);
// The characters, each ill-formed part as one U+FFFD.
std::u32string chars_of(std::string_view text);

}  // namespace quenlo::win
