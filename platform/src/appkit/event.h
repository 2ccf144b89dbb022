#pragma once
// Mouse, key and modifier events as AppKit hands them to windows and views.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appkit/geometry.h"

namespace quenlo::appkit {

class Window;

enum class EventType {
  LeftMouseDown,
  LeftMouseUp,
  RightMouseDown,
  RightMouseUp,
  OtherMouseDown,
  OtherMouseUp,
  MouseMoved,
  LeftMouseDragged,
  RightMouseDragged,
  OtherMouseDragged,
  MouseEntered,
  MouseExited,
  ScrollWheel,
  KeyDown,
  KeyUp,
  FlagsChanged,
};

// modifierFlags bits, with AppKit's values.
inline constexpr uint64_t kCapsLockFlag = 1ull << 16;
inline constexpr uint64_t kShiftFlag = 1ull << 17;
inline constexpr uint64_t kControlFlag = 1ull << 18;
inline constexpr uint64_t kOptionFlag = 1ull << 19;
inline constexpr uint64_t kCommandFlag = 1ull << 20;
inline constexpr uint64_t kNumericPadFlag = 1ull << 21;
inline constexpr uint64_t kFunctionFlag = 1ull << 23;

struct Event {
  EventType type = EventType::MouseMoved;
  Point location_in_window{};  // window coordinates: origin at the bottom left, y up
  uint64_t modifier_flags = 0;
  double timestamp = 0.0;  // seconds on the run loop's clock
  Window* window = nullptr;
  uint64_t window_number = 0;  // the window it was made for (0: none)
  int click_count = 1;
  // Key events.
  uint16_t key_code = 0;  // the hardware key code (kVK_...)
  std::string characters;
  std::string characters_ignoring_modifiers;
  bool is_repeat = false;
  // Scroll wheel.
  double scrolling_delta_x = 0.0;
  double scrolling_delta_y = 0.0;
  bool has_precise_scrolling_deltas = false;
  // The NSEvent object this value stands for: copies made while one event is dispatched keep it,
  // so a view can tell the same event from a new one. nullptr: this value itself.
  const void* object = nullptr;
};

// The object the event stands for.
inline const void* event_object(const Event& e) {
  return e.object != nullptr ? e.object : &e;
}

bool is_mouse_down(EventType type);
bool is_mouse_up(EventType type);
bool is_mouse_drag(EventType type);
bool is_key_event(EventType type);  // KeyDown, KeyUp, FlagsChanged
// The selector AppKit sends for the event ("mouseDown:", "keyUp:", ...).
std::string_view event_selector(EventType type);

// NSEvent keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:
// charactersIgnoringModifiers:isARepeat:keyCode:; nil (none) for a type that is not a key event
// or nil characters.
std::optional<Event> key_event(EventType type, Point location, uint64_t modifier_flags,
                               double timestamp, uint64_t window_number,
                               const std::optional<std::string>& characters,
                               const std::optional<std::string>& characters_ignoring_modifiers,
                               bool is_repeat, uint16_t key_code);

}  // namespace quenlo::appkit
