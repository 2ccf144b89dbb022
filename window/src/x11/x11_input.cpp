/*
 * Turns one X event into a list of GUI input events, with positions converted from pixels to
 * points. translate picks the conversion by event type and returns the results in the order they
 * should be handled; an event with no counterpart gives an empty list. Nothing is remembered
 * between calls: modifiers, position and button come from the event itself. A key press can yield
 * both a key event and typed text, which are worked out separately from the same key symbol.
 */
#include "x11/x11_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "base/unicode_text.h"

namespace quenlo::x11 {

// X reports the state from just before the event, so the press of Shift itself arrives with shift
// still false. Mod1 and Mod4 are Alt and Super by convention.
gui::Modifiers modifiers_from_state(unsigned state) {
  gui::Modifiers m;
  m.shift = (state & ShiftMask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.alt = (state & Mod1Mask) != 0;
  m.command = (state & Mod4Mask) != 0;
  m.caps_lock = (state & LockMask) != 0;
  return m;
}

gui::Key key_from_keysym(unsigned long keysym) {
  switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
      return gui::Key::Enter;
    case XK_Escape:
      return gui::Key::Escape;
    case XK_Tab:
    // Shift with Tab usually yields this symbol; the modifiers tell the two apart.
    case XK_ISO_Left_Tab:
      return gui::Key::Tab;
    case XK_BackSpace:
      return gui::Key::Backspace;
    case XK_Delete:
    case XK_KP_Delete:
      return gui::Key::Delete;
    case XK_space:
      return gui::Key::Space;
    case XK_Left:
    case XK_KP_Left:
      return gui::Key::ArrowLeft;
    case XK_Right:
    case XK_KP_Right:
      return gui::Key::ArrowRight;
    case XK_Up:
    case XK_KP_Up:
      return gui::Key::ArrowUp;
    case XK_Down:
    case XK_KP_Down:
      return gui::Key::ArrowDown;
    case XK_Home:
    case XK_KP_Home:
      return gui::Key::Home;
    case XK_End:
    case XK_KP_End:
      return gui::Key::End;
    case XK_Page_Up:
    case XK_KP_Page_Up:
      return gui::Key::PageUp;
    case XK_Page_Down:
    case XK_KP_Page_Down:
      return gui::Key::PageDown;
    // Shift and Caps Lock change the symbol's case, so both cases map to one key.
    case XK_a:
    case XK_A:
      return gui::Key::A;
    case XK_c:
    case XK_C:
      return gui::Key::C;
    case XK_v:
    case XK_V:
      return gui::Key::V;
    case XK_x:
    case XK_X:
      return gui::Key::X;
    case XK_y:
    case XK_Y:
      return gui::Key::Y;
    case XK_z:
    case XK_Z:
      return gui::Key::Z;
    default:
      return gui::Key::Unknown;
  }
}

std::optional<char32_t> keysym_char(unsigned long keysym) {
  // Latin-1 symbols equal their code points; 0x7F to 0x9F are control codes and left out.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    return static_cast<char32_t>(keysym);
  // Other Unicode characters are their code point plus 0x01000000: 0x010020AC gives U+20AC, the
  // euro sign.
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
    return static_cast<char32_t>(keysym - 0x01000000);
  // The keypad's digits and signs (with Num Lock) are its own symbols, each 0xFF80 above the
  // character it types.
  if ((keysym >= XK_KP_Multiply && keysym <= XK_KP_9) || keysym == XK_KP_Equal)
    return static_cast<char32_t>(keysym - 0xFF80);
  // This symbol is 0xFF80 itself, so the subtraction above would give 0.
  if (keysym == XK_KP_Space) return U' ';
  return std::nullopt;
}

namespace {

gui::Vec2 at(int x, int y, float scale) {
  return {static_cast<float>(x) / scale, static_cast<float>(y) / scale};
}

std::optional<gui::PointerButton> button_of(unsigned button) {
  switch (button) {
    case Button1:
      return gui::PointerButton::Primary;
    case Button2:
      return gui::PointerButton::Middle;
    case Button3:
      return gui::PointerButton::Secondary;
    // Xlib has names for buttons 1 to 5 only.
    case 8:
      return gui::PointerButton::Extra1;
    case 9:
      return gui::PointerButton::Extra2;
    default:
      return std::nullopt;
  }
}

// Buttons 4 to 7 are the wheel's steps: up, down, left, right.
constexpr float kWheelStep = 10.0f;  // points per step, as line-based wheels elsewhere

void button(const XButtonEvent& e, float scale, std::vector<gui::InputEvent>& out) {
  gui::Vec2 pos = at(e.x, e.y, scale);
  if (e.button >= 4 && e.button <= 7) {
    // A wheel step arrives as press and release; counting both would scroll twice.
    if (e.type != ButtonPress) return;
    gui::Vec2 delta;
    if (e.button == 4) delta.y = kWheelStep;
    if (e.button == 5) delta.y = -kWheelStep;
    if (e.button == 6) delta.x = kWheelStep;
    if (e.button == 7) delta.x = -kWheelStep;
    // The move goes first so the scroll applies at the position of this event.
    out.push_back(gui::PointerMoved{pos});
    out.push_back(gui::Scroll{delta});
    return;
  }
  auto which = button_of(e.button);
  if (!which) return;
  out.push_back(gui::PointerMoved{pos});
  out.push_back(
      gui::PointerButtonEvent{pos, *which, e.type == ButtonPress, modifiers_from_state(e.state)});
}

void key(const XKeyEvent& e, std::vector<gui::InputEvent>& out) {
  XKeyEvent copy = e;
  KeySym keysym = NoSymbol;
  char ignored[8];
  // Only the symbol is used, already adjusted for Shift and Caps Lock; the buffer's text is
  // limited to Latin-1, so typed text comes from keysym_char instead.
  XLookupString(&copy, ignored, sizeof ignored, &keysym, nullptr);
  gui::Modifiers modifiers = modifiers_from_state(e.state);
  bool down = e.type == KeyPress;
  gui::Key k = key_from_keysym(keysym);
  if (k != gui::Key::Unknown) out.push_back(gui::KeyEvent{k, down, false, modifiers});
  // Shortcuts with Control, Alt or Super type nothing.
  if (!down || modifiers.ctrl || modifiers.alt || modifiers.command) return;
  // Pressing Shift+A gives a key event and the text "A", 5 gives text alone, and Enter a key event
  // alone.
  if (auto c = keysym_char(keysym)) {
    std::string text;
    append_utf8(text, *c);
    out.push_back(gui::TextEvent{std::move(text)});
  }
}

}  // namespace

std::vector<gui::InputEvent> translate(const XEvent& event, float scale) {
  // Positions are divided by the scale, so zero must not get through.
  if (scale <= 0.0f) scale = 1.0f;
  std::vector<gui::InputEvent> out;
  switch (event.type) {
    case MotionNotify:
      out.push_back(gui::PointerMoved{at(event.xmotion.x, event.xmotion.y, scale)});
      break;
    case EnterNotify:
      // Entering gives the position at once, without waiting for the first motion.
      out.push_back(gui::PointerMoved{at(event.xcrossing.x, event.xcrossing.y, scale)});
      break;
    case LeaveNotify:
      out.push_back(gui::PointerGone{});
      break;
    case ButtonPress:
    case ButtonRelease:
      button(event.xbutton, scale, out);
      break;
    case KeyPress:
    case KeyRelease:
      key(event.xkey, out);
      break;
    case FocusIn:
    case FocusOut:
      // Grabs and ungrabs by the host's toolkit move no real focus.
      if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed)
        out.push_back(gui::FocusEvent{event.type == FocusIn});
      break;
    default:
      break;
  }
  return out;
}

}  // namespace quenlo::x11
