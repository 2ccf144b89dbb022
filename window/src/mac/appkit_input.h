#pragma once
// AppKit events as the GUI adapter's input: modifiers, mouse buttons, the pointer in the view's
// coordinates, keys and typed text.
#include <optional>

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/view.h"
#include "gui/gui_types.h"

namespace quenlo::mac {

// Shift, Control, Option (alt), Command and Caps Lock.
gui::Modifiers modifiers_from_flags(uint64_t modifier_flags);
// The pointer of a mouse event in the view's coordinates (the view is flipped: y down).
gui::Vec2 pointer_in_view(appkit::View& view, const appkit::Event& event);
// The key of a hardware key code; Unknown for keys the GUI does not use as keys.
gui::Key key_from_code(uint16_t key_code);
// The text a key press types; none for control keys, function keys and Command or Control
// shortcuts.
std::optional<std::string> typed_text(const appkit::Event& event);
// The cursor AppKit shows for the GUI's cursor kind.
appkit::CursorKind cursor_for(gui::Cursor cursor);

}  // namespace quenlo::mac
