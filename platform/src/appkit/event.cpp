/*
 * Sorts event types into groups and names the selector that delivers each. Application::send_event
 * uses the groups to track buttons and choose a window, while the built-in classes use the
 * selectors both to register methods and to forward events, so the two always match.
 */
#include "appkit/event.h"

namespace quenlo::appkit {

bool is_mouse_down(EventType type) {
  return type == EventType::LeftMouseDown || type == EventType::RightMouseDown ||
         type == EventType::OtherMouseDown;
}

bool is_mouse_up(EventType type) {
  return type == EventType::LeftMouseUp || type == EventType::RightMouseUp ||
         type == EventType::OtherMouseUp;
}

// MouseMoved is left out, as it reports movement with no button held.
bool is_mouse_drag(EventType type) {
  return type == EventType::LeftMouseDragged || type == EventType::RightMouseDragged ||
         type == EventType::OtherMouseDragged;
}

bool is_key_event(EventType type) {
  // FlagsChanged counts as a key event, so a change of modifier keys goes to the key window
  // whatever window number it carries.
  return type == EventType::KeyDown || type == EventType::KeyUp || type == EventType::FlagsChanged;
}

// The views refer to string literals and stay valid for the whole run. Left-button names carry no
// "left": LeftMouseDown is "mouseDown:".
std::string_view event_selector(EventType type) {
  switch (type) {
    case EventType::LeftMouseDown:
      return "mouseDown:";
    case EventType::LeftMouseUp:
      return "mouseUp:";
    case EventType::RightMouseDown:
      return "rightMouseDown:";
    case EventType::RightMouseUp:
      return "rightMouseUp:";
    case EventType::OtherMouseDown:
      return "otherMouseDown:";
    case EventType::OtherMouseUp:
      return "otherMouseUp:";
    case EventType::MouseMoved:
      return "mouseMoved:";
    case EventType::LeftMouseDragged:
      return "mouseDragged:";
    case EventType::RightMouseDragged:
      return "rightMouseDragged:";
    case EventType::OtherMouseDragged:
      return "otherMouseDragged:";
    case EventType::MouseEntered:
      return "mouseEntered:";
    case EventType::MouseExited:
      return "mouseExited:";
    case EventType::ScrollWheel:
      return "scrollWheel:";
    case EventType::KeyDown:
      return "keyDown:";
    case EventType::KeyUp:
      return "keyUp:";
    case EventType::FlagsChanged:
      return "flagsChanged:";
  }
  // A value outside the enumerators gets an empty name. Without a default case, compilers can
  // point out an enumerator that has none.
  return "";
}

}  // namespace quenlo::appkit
