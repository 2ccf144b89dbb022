#pragma once
// Input filters of the editor's one-paragraph text fields: line breaks never enter them, and
// in right-to-left text the arrow keys move the caret the way they point on screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/toolkit_event.h"

namespace quenlo::win {

// Every CR LF becomes one space, then every other CR or LF a space.
std::string replace_line_breaks(std::string_view text);
bool has_line_break(std::string_view text);

// Keeps line breaks out of one event; false when the event is to be dropped. An Enter press
// sets `enter`.
bool single_line_event_filter(ToolkitEvent& event, bool& enter);

// The caret rule's right-to-left characters (three ranges of the Basic Multilingual Plane).
bool is_rtl_caret_char(char32_t c);

// Whether the letter that decides the caret's direction is right-to-left, so the arrow keys are to
// trade places. `caret` is the caret's index in `chars`, when the field has keyboard focus and a
// caret.
bool arrows_swapped_in_rtl_text(std::optional<size_t> caret, const std::u32string& chars);

// Swaps Left and Right in every key event when the letter that decides the caret's direction
// is right-to-left. `caret` is the caret's character index in `text`, when the field has
// keyboard focus and a caret.
void swap_arrows_in_rtl_text(std::optional<size_t> caret, std::string_view text,
                             std::vector<ToolkitEvent>& events);

}  // namespace quenlo::win
