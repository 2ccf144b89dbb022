#pragma once
// The grip in the window's lower right corner that resizes the window by dragging.
#include "gui/context.h"
#include "lib/channel_params.h"

namespace quenlo {

inline constexpr float kGripSize = 18.0f;

// The window size for the pointer while the grip is dragged: its position plus 9 points,
// clamped to the allowed sizes and rounded to whole points.
WindowSize grip_size(gui::Vec2 pointer);

// Draws the grip as a floating area and, while it is dragged to a new size, stores that size as
// the window's requested size.
void resize_grip(gui::Context& gui, EditorWindowState& window);

}  // namespace quenlo
