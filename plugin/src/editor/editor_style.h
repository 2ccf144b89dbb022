#pragma once
// The editor's look, set when a window opens: click tolerances, scroll bars, the dark theme's
// colours and shapes, and spacing.
#include "gui/context.h"

namespace quenlo {

// A press still counts as a click when it lasts up to 3 s and the pointer moves up to 14 points.
inline constexpr gui::ClickTolerance kEditorClickTolerance{3.0, 14.0f};

void apply_editor_style(gui::Context& gui);

}  // namespace quenlo
