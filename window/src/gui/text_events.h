#pragma once
// The bridge between the window shell's input events and the events the text-edit core takes:
// the adapter's text-input events go into the shell's queue, and a text field reads this pass's
// shell events as editing events (the edit shortcuts with Command become copy, cut and paste).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_types.h"
#include "input/toolkit_event.h"

namespace quenlo::gui {

// An event the GUI adapter queued for text input (a Backspace key, a text, an input-method
// event) as a shell event.
InputEvent shell_event(const win::ToolkitEvent& event);

// This pass's events as a text field's editing events, in order. `read_clipboard` answers the
// text a Command-V pastes (none: the paste is dropped).
std::vector<win::ToolkitEvent> editing_events(
    const std::vector<InputEvent>& events,
    const std::function<std::optional<std::string>()>& read_clipboard);

}  // namespace quenlo::gui
