// X events as the GUI's input, built by hand: no X server needed.
#include "x11/x11_input.h"

#include <gtest/gtest.h>

#include <variant>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quenlo::x11 {
namespace {

TEST(X11Input, KeySymbolsMapToKeysAndCharacters) {
  struct Case {
    unsigned long keysym;
    gui::Key key;
    // Empty when the key symbol types no character, as for Return or F1.
    std::optional<char32_t> c;
  };
  // Key and character are looked up separately: XK_a gives both, XK_q only a character, XK_Return
  // only a key and XK_F1 neither. A Unicode key symbol is 0x01000000 plus the code point, so
  // 0x010005D0 gives U+05D0.
  const Case cases[] = {
      {XK_Return, gui::Key::Enter, std::nullopt},
      {XK_KP_Enter, gui::Key::Enter, std::nullopt},
      {XK_ISO_Left_Tab, gui::Key::Tab, std::nullopt},
      {XK_BackSpace, gui::Key::Backspace, std::nullopt},
      {XK_KP_Delete, gui::Key::Delete, std::nullopt},
      {XK_space, gui::Key::Space, U' '},
      {XK_Page_Down, gui::Key::PageDown, std::nullopt},
      {XK_a, gui::Key::A, U'a'},
      {XK_Z, gui::Key::Z, U'Z'},
      {XK_q, gui::Key::Unknown, U'q'},
      {XK_eacute, gui::Key::Unknown, U'\u00e9'},
      {0x010005D0, gui::Key::Unknown, U'\u05d0'},  // a Unicode key symbol: Hebrew alef
      {XK_KP_1, gui::Key::Unknown, U'1'},          // the keypad with Num Lock types
      {XK_KP_0, gui::Key::Unknown, U'0'},
      {XK_KP_Decimal, gui::Key::Unknown, U'.'},
      {XK_KP_Subtract, gui::Key::Unknown, U'-'},
      {XK_KP_Multiply, gui::Key::Unknown, U'*'},
      {XK_KP_Equal, gui::Key::Unknown, U'='},
      {XK_KP_Space, gui::Key::Unknown, U' '},
      {XK_KP_Begin, gui::Key::Unknown, std::nullopt},  // the 5 without Num Lock
      {XK_F1, gui::Key::Unknown, std::nullopt},
      {XK_Shift_L, gui::Key::Unknown, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_from_keysym(c.keysym), c.key) << std::hex << c.keysym;
    EXPECT_EQ(keysym_char(c.keysym), c.c) << std::hex << c.keysym;
  }
}

TEST(X11Input, ModifierStateBitsMapToModifiers) {
  gui::Modifiers m = modifiers_from_state(ShiftMask | Mod1Mask | Mod4Mask | LockMask);
  EXPECT_TRUE(m.shift);
  EXPECT_FALSE(m.ctrl);
  EXPECT_TRUE(m.alt);
  EXPECT_TRUE(m.command);
  EXPECT_TRUE(m.caps_lock);
  // The parentheses around the expected value keep the macro from splitting its arguments at the
  // commas inside the braces.
  EXPECT_EQ(modifiers_from_state(ControlMask), (gui::Modifiers{false, true, false, false, false}));
}

TEST(X11Input, ButtonsAndTheWheelBecomePointerEventsInPointsAtTheScale) {
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.x = 200;
  e.xbutton.y = 100;
  e.xbutton.button = Button3;
  e.xbutton.state = ControlMask;
  // A press gives two events, the pointer's position first and then the button. At scale 2 the
  // pixel position 200, 100 becomes 100, 50 in points.
  auto out = translate(e, 2.0f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<gui::PointerMoved>(out[0]).pos, (gui::Vec2{100, 50}));
  auto press = std::get<gui::PointerButtonEvent>(out[1]);
  EXPECT_EQ(press.button, gui::PointerButton::Secondary);
  EXPECT_TRUE(press.pressed);
  EXPECT_TRUE(press.modifiers.ctrl);

  // The other fields stay as set above, so this is still a press at 200, 100, but it comes out as
  // a scroll in place of a button; down is negative y.
  e.xbutton.button = 5;  // a wheel step down
  out = translate(e, 1.0f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<gui::Scroll>(out[1]).delta, (gui::Vec2{0, -10}));
  e.xbutton.type = ButtonRelease;  // the wheel's release says nothing more
  EXPECT_TRUE(translate(e, 1.0f).empty());
}

TEST(X11Input, FocusFromGrabsIsNotFocusAndLeavingIsPointerGone) {
  XEvent e{};
  e.xfocus.type = FocusIn;
  e.xfocus.mode = NotifyNormal;
  auto out = translate(e, 1.0f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::get<gui::FocusEvent>(out[0]).focused);
  e.xfocus.type = FocusOut;
  // A keyboard grab moves the focus only for as long as it lasts, so a change with this mode must
  // yield no event.
  e.xfocus.mode = NotifyGrab;
  EXPECT_TRUE(translate(e, 1.0f).empty());
  // XEvent is a union whose members all begin with type, so setting it here makes the same storage
  // a crossing event.
  e.xcrossing.type = LeaveNotify;
  out = translate(e, 1.0f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<gui::PointerGone>(out[0]));
}

}  // namespace
}  // namespace quenlo::x11
