#pragma once
// Layout and painting pieces the editor's panels share: rounded cards around their contents,
// texts at a given size that are recorded by their text (so tests read what a person reads),
// and the toolkit's stock controls recorded by a label.
#include <functional>
#include <optional>
#include <string_view>

#include "gui/context.h"

namespace quenlo {

// The fills and text colours of the panels' cards.
namespace look {
inline constexpr gui::Color32 kCardFill = gui::rgb(24, 24, 26);
inline constexpr gui::Color32 kInnerFill = gui::rgb(18, 18, 20);
inline constexpr gui::Color32 kTertiary = gui::rgb(163, 163, 163);
inline constexpr gui::Color32 kErrorRed = gui::rgb(248, 68, 27);
}  // namespace look

// A frame with an inner margin, a fill and a corner radius around `contents`, as wide as
// `width` (the available width when none). Inside, the available width is the frame's less
// its margins. Answers the frame's rectangle.
gui::RectF card(gui::Context& gui, float margin, gui::Color32 fill, float radius,
                std::optional<float> width, const std::function<void()>& contents);

// Runs `contents` with the available width narrowed to `width` from the cursor.
void within_width(float width, const std::function<void()>& contents);

// The extent of a text at a size, wrapped at `wrap` points when given.
gui::Vec2 text_extent(gui::Context& gui, std::string_view text, float size,
                      std::optional<float> wrap = std::nullopt);
// Paints a text with its top-left corner at `at`.
void paint_text(gui::Context& gui, std::string_view text, float size, gui::Vec2 at,
                gui::Color32 color, std::optional<float> wrap = std::nullopt);
// A text placed in the layout (wrapped at the available width when `wrap`); answers its
// response for hover texts.
gui::Response text_label(gui::Context& gui, std::string_view text, float size, gui::Color32 color,
                         bool wrap = false);
// Vertical space.
void space(float points);
// Records the toolkit's last item under `label`, as the editor's own widgets record themselves.
void record_last_item(gui::Context& gui, std::string_view label, gui::Sense sense, bool enabled);
// The hover text of the toolkit's last item, also while it is disabled.
void last_item_hover_text(std::string_view text);

}  // namespace quenlo
