/*
 * Translates AppKit's event data into the GUI's own types, and the GUI's cursor kinds back into
 * AppKit's. The functions keep no state. One key press may yield both a key from key_from_code and
 * text from typed_text, so a caller has to ask for each separately.
 */
#include "mac/appkit_input.h"

#include "appkit/application.h"

namespace quenlo::mac {

gui::Modifiers modifiers_from_flags(uint64_t flags) {
  gui::Modifiers m;
  m.shift = (flags & appkit::kShiftFlag) != 0;
  m.ctrl = (flags & appkit::kControlFlag) != 0;
  m.alt = (flags & appkit::kOptionFlag) != 0;
  m.command = (flags & appkit::kCommandFlag) != 0;
  m.caps_lock = (flags & appkit::kCapsLockFlag) != 0;
  return m;
}

gui::Vec2 pointer_in_view(appkit::View& view, const appkit::Event& event) {
  appkit::Point p = view.convert_from_window(event.location_in_window);
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// Codes name key positions, not characters: on a French layout code 0 still gives A although that
// key types "q". A letter without a case gives Unknown but can still type text.
gui::Key key_from_code(uint16_t key_code) {
  switch (key_code) {
    case 36:
      return gui::Key::Enter;
    case 76:
      return gui::Key::Enter;  // keypad Enter
    case 48:
      return gui::Key::Tab;
    case 49:
      return gui::Key::Space;
    case 51:
      return gui::Key::Backspace;
    case 53:
      return gui::Key::Escape;
    case 117:
      return gui::Key::Delete;
    case 123:
      return gui::Key::ArrowLeft;
    case 124:
      return gui::Key::ArrowRight;
    case 125:
      return gui::Key::ArrowDown;
    case 126:
      return gui::Key::ArrowUp;
    case 115:
      return gui::Key::Home;
    case 119:
      return gui::Key::End;
    case 116:
      return gui::Key::PageUp;
    case 121:
      return gui::Key::PageDown;
    case 0:
      return gui::Key::A;
    case 8:
      return gui::Key::C;
    case 9:
      return gui::Key::V;
    case 7:
      return gui::Key::X;
    case 16:
      return gui::Key::Y;
    case 6:
      return gui::Key::Z;
    default:
      return gui::Key::Unknown;
  }
}

std::optional<std::string> typed_text(const appkit::Event& event) {
  // Without this, Command with C would also type "c". Option is left out of the test because it is
  // used to type characters.
  if ((event.modifier_flags & (appkit::kCommandFlag | appkit::kControlFlag)) != 0)
    return std::nullopt;
  const std::string& text = event.characters;
  if (text.empty()) return std::nullopt;
  auto first = static_cast<unsigned char>(text[0]);
  // Enter, Tab and Escape fall below 0x20, and the Backspace key sends 0x7F. Space is 0x20 and
  // passes, so it gives text as well as a key.
  if (first < 0x20 || first == 0x7F) return std::nullopt;
  // AppKit's function keys (arrows, F1...) arrive as U+F700..U+F8FF: EF 9C 80 .. EF A3 BF.
  if (text.size() >= 3 && first == 0xEF) {
    auto second = static_cast<unsigned char>(text[1]);
    // The left arrow, U+F702, is EF 9C 82 and is dropped; a fullwidth "!", U+FF01, is EF BC 81 and
    // passes because 0xBC is above 0xA3.
    if (second >= 0x9C && second <= 0xA3) return std::nullopt;
  }
  return text;
}

appkit::CursorKind cursor_for(gui::Cursor cursor) {
  switch (cursor) {
    case gui::Cursor::Default:
      return appkit::CursorKind::Arrow;
    case gui::Cursor::PointingHand:
      return appkit::CursorKind::PointingHand;
    case gui::Cursor::Text:
      return appkit::CursorKind::IBeam;
    case gui::Cursor::Grab:
      return appkit::CursorKind::OpenHand;
    case gui::Cursor::Grabbing:
      return appkit::CursorKind::ClosedHand;
    case gui::Cursor::ResizeNwSe:
      return appkit::CursorKind::ResizeNorthWestSouthEast;
    case gui::Cursor::ResizeHorizontal:
      return appkit::CursorKind::ResizeLeftRight;
    case gui::Cursor::ResizeVertical:
      return appkit::CursorKind::ResizeUpDown;
    case gui::Cursor::NotAllowed:
      return appkit::CursorKind::NotAllowed;
  }
  // Reached only by a value that matches no case above.
  return appkit::CursorKind::Arrow;
}

}  // namespace quenlo::mac
