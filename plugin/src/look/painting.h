#pragma once
// Painted shapes of the editor's look.
#include "gui/gui_types.h"

struct ImDrawList;

namespace quenlo {

// The disc's colour at (x, y) of the rectangle at brightness b: from (240,106,42) at the lower
// left to (230,60,142) at the upper right, colour and alpha scaled by b (premultiplied).
gui::Color32 gradient_disc_color(gui::RectF rect, gui::Vec2 at, float brightness);

// The orange-to-pink disc of the Create button and the account badge: a fan of 40 triangles
// around the centre, inscribed in the rectangle, drawn with the painter's clip rectangle and
// faded with the painter (disabled parts of the window).
void gradient_disc(ImDrawList* painter, gui::RectF rect, float brightness);

}  // namespace quenlo
