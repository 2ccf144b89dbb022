#pragma once
// X events as the GUI adapter's input: pointer motion, buttons and the wheel, keys and the text
// they type, focus, and the pointer leaving. Pure translation; the window shell queues the result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_types.h"

union _XEvent;

namespace quenlo::x11 {

// Shift, Control, Alt (Mod1), Super (Mod4, as Command) and Caps Lock of an X modifier state.
gui::Modifiers modifiers_from_state(unsigned state);
// The key of an X key symbol; Unknown for keys the GUI does not use as keys.
gui::Key key_from_keysym(unsigned long keysym);
// The character of a key symbol (Latin-1 and the Unicode range of key symbols); none for control
// and function keys.
std::optional<char32_t> keysym_char(unsigned long keysym);
// Points from the window's pixels at the backing scale.
std::vector<gui::InputEvent> translate(const _XEvent& event, float scale);

}  // namespace quenlo::x11
