#pragma once
// The scrolling middle of the window: the notice card, the Accessibility hint, the empty
// project's hint, one card per Create run, the status line and, when open, the settings panel.
#include <optional>
#include <string>
#include <string_view>

#include "editor/editor_frame.h"

namespace quenlo {

inline constexpr std::string_view ACCESSIBILITY_SETTINGS_LINK =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// The engine's status text when present and not empty, else the last refusal; none when both
// are empty.
std::optional<std::string> status_line_text(const std::optional<std::string>& status,
                                            std::string_view action_error);
// The filled part of a progress bar, as a fraction of its width: at least 3 %, at most all.
float progress_fill(float progress);
// The busy bar's moving segment over a bar [left, left + width) at t seconds, cut to the bar.
std::pair<float, float> busy_segment(float left, float width, double t);

void central_area(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const FrameSnapshot& snapshot);

}  // namespace quenlo
