#pragma once
// The plain records shared by the window shell, the GUI adapter and the editor: geometry,
// colours, input events, cursor kinds and widget responses. No toolkit header comes in here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenlo::gui {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

// Logical points, y down, [min, max).
struct RectF {
  Vec2 min;
  Vec2 max;
  bool operator==(const RectF&) const = default;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

inline RectF rect_from_size(Vec2 at, Vec2 size) {
  return {at, {at.x + size.x, at.y + size.y}};
}

// sRGB bytes with premultiplied alpha, as the look's tables give them.
struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color32&) const = default;
};

inline constexpr Color32 rgb(uint8_t r, uint8_t g, uint8_t b) {
  return {r, g, b, 255};
}

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool command = false;
  bool caps_lock = false;
  bool operator==(const Modifiers&) const = default;
};

enum class PointerButton { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr int kPointerButtons = 5;

// Keys the editor and the text fields react to; the rest arrive as text.
enum class Key {
  Unknown,
  Enter,
  Escape,
  Tab,
  Backspace,
  Delete,
  Space,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Home,
  End,
  PageUp,
  PageDown,
  A,
  C,
  V,
  X,
  Y,
  Z,
  Count,
};

struct PointerMoved {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Modifiers modifiers;
};
struct PointerGone {};
struct Scroll {
  Vec2 delta;  // points; positive y scrolls the content down
};
struct KeyEvent {
  Key key = Key::Unknown;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};
struct TextEvent {
  std::string text;  // UTF-8
};
struct ModifiersChanged {
  Modifiers modifiers;
};
struct FocusEvent {
  bool focused = false;
};
// Text to insert as a paste (the X selection, or the clipboard read for a paste shortcut).
struct PasteEvent {
  std::string text;  // UTF-8
};
// The input method's state as text fields see it: a composition starts (Enabled), shows its
// current text (Preedit), is committed (Commit) or ends (Disabled).
enum class ImeKind { Enabled, Preedit, Commit, Disabled };
struct ImeEvent {
  ImeKind kind = ImeKind::Enabled;
  std::string text;  // UTF-8
};

using InputEvent = std::variant<PointerMoved, PointerButtonEvent, PointerGone, Scroll, KeyEvent,
                                TextEvent, ModifiersChanged, FocusEvent, PasteEvent, ImeEvent>;

// What a pass asks of the pointer's look; the window shell maps it onto the platform's cursors.
enum class Cursor {
  Default,
  PointingHand,
  Text,
  Grab,
  Grabbing,
  ResizeNwSe,
  ResizeHorizontal,
  ResizeVertical,
  NotAllowed,
};

// What an area reacts to: hovering only, clicks (and focus), or clicks and drags.
enum class Sense { Hover, Click, ClickAndDrag };

// The result of one widget's area in this pass.
struct Response {
  RectF rect;
  unsigned id = 0;
  Sense sense = Sense::Hover;
  bool enabled = true;
  bool hovered = false;
  bool clicked = false;  // pressed and released on it within the click tolerances
  bool double_clicked = false;
  bool pointer_down_on = false;              // the primary button went down on it and is still held
  bool dragged = false;                      // held and moved or held past the click tolerances
  bool changed = false;                      // the widget changed its value in this pass
  bool has_focus = false;                    // the widget holds the keyboard after this pass
  Vec2 drag_delta;                           // pointer movement in this pass while dragged
  std::optional<Vec2> interact_pointer_pos;  // the pointer while held, or at the click
  std::optional<Vec2> hover_pos;
};

// An RGBA picture with unmultiplied alpha, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

// A texture the shell made for this window; 0 is none.
struct TextureHandle {
  uint64_t id = 0;
  Vec2 size;
  bool operator==(const TextureHandle&) const = default;
};

}  // namespace quenlo::gui
