#pragma once
// The window's layout pieces the editor uses: panels docked at the top and bottom across the
// window, a central panel filling what is left, floating areas at a fixed position, and tooltips.
// Docked panels take their height from their contents (as measured in the previous pass) and
// draw a separator line on their inner edge, as the toolkit's panels do.
#include <functional>
#include <string_view>

#include "gui/context.h"

namespace quenlo::gui {

struct Frame {
  float inner_margin = 0.0f;
  Color32 fill{0, 0, 0, 0};
};

// The separator line of docked panels: the non-interactive widgets' border stroke.
inline constexpr Color32 kPanelSeparator = rgb(60, 60, 60);

// Each answers the rectangle the panel took. Panels must be placed top and bottom first, then
// the central panel, once each per pass.
RectF top_panel(Context& gui, std::string_view id, const Frame& frame,
                const std::function<void()>& contents);
RectF bottom_panel(Context& gui, std::string_view id, const Frame& frame,
                   const std::function<void()>& contents);
RectF central_panel(Context& gui, std::string_view id, const Frame& frame,
                    const std::function<void()>& contents);
// An area of `size` above the panels with its top-left corner at `pos`.
void floating_area(Context& gui, std::string_view id, Vec2 pos, Vec2 size,
                   const std::function<void()>& contents);
// Shows the text next to the pointer while the response is hovered.
void tooltip_on_hover(const Response& response, std::string_view text);

// The colour as the painter takes it (straight alpha). Colours whose channels exceed their alpha
// (translucent white laid over the dark window) become white at the alpha of their brightness,
// which gives the same result over the window's dark fills.
unsigned to_painter_color(Color32 c);

}  // namespace quenlo::gui
