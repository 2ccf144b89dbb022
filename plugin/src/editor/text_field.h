#pragma once
// The editor's one-paragraph text field (the custom instrument and the style field).
#include <string>
#include <string_view>

#include "gui/context.h"

namespace quenlo {

// A field over `text` that keeps one paragraph: line breaks become blanks and Enter ends the
// editing. At most `rows` rows high; at most 100 characters with `char_limit`; the field's own
// frame with `frame`. Recorded by its hint text.
// This form is the toolkit's plain one-line field; the wrapping field with input-method text
// replaces its body.
gui::Response wrapping_text_field(gui::Context& gui, std::string_view id, std::string& text,
                                  std::string_view hint, float font_size, int rows, bool char_limit,
                                  bool frame);

}  // namespace quenlo
