#pragma once
// The editor's text field: it wraps but keeps one paragraph, shows a hint while empty, may hold
// at most 100 characters, shows an input method's composition underlined at the caret, and
// lays out right-to-left text in visual order with the caret following it.
#include <optional>
#include <string>
#include <string_view>

#include "gui/context.h"

namespace quenlo {

// The most characters a field with the limit flag holds.
inline constexpr size_t kTextFieldCharLimit = 100;

// `id` names the field (its state, and its label in the widget record); `text` is edited in
// place; `rows` caps the visible height, the rest scrolls. With `frame` the field draws the
// toolkit's frame of a text editor around itself. The response's `changed` says the text
// changed in this pass, `has_focus` that the field holds the keyboard.
gui::Response wrapping_text_field(gui::Context& gui, std::string_view id, std::string& text,
                                  std::string_view hint, float font_size, int rows, bool char_limit,
                                  bool frame);

struct TextFieldPlace {
  std::optional<size_t> index;   // the caret's character index, when the field has a caret
  std::optional<float> caret_x;  // the x at which the field last drew its caret
  float left = 0.0f;             // the field's text area as last drawn
  float right = 0.0f;
};
// Where the field `id` (in the same id scope as the field) keeps its caret and its text.
TextFieldPlace text_field_place(gui::Context& gui, std::string_view id);

// Gives the field `id` (drawn next in the same id scope) the keyboard, its caret at the end of
// `text` when it has none yet, as a click would.
void focus_text_field(gui::Context& gui, std::string_view id, const std::string& text);

}  // namespace quenlo
