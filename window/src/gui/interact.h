#pragma once
// Areas that sense the pointer, as the editor's widgets build on them: place an area in the
// layout, sense it under the label's id, record it, and answer its response. Must be called
// inside a pass, within a panel or area.
#include <string_view>

#include "gui/context.h"

namespace quenlo::gui {

// An area of `size` at the layout's current position; the layout moves on past it.
RectF allocate(Vec2 size);
// Senses `rect` under the id that `label` has in the current id scope, records the widget and
// answers its response. Areas that sense clicks show the pointing hand while hovered.
Response interact(Context& gui, std::string_view label, RectF rect, Sense sense,
                  bool enabled = true);
inline Response allocate_and_interact(Context& gui, std::string_view label, Vec2 size, Sense sense,
                                      bool enabled = true) {
  return interact(gui, label, allocate(size), sense, enabled);
}

}  // namespace quenlo::gui
