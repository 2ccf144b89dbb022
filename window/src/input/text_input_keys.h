#pragma once
// Routing of the plug-in view's key events: to the input method while a text field is edited or
// a composition runs, to the GUI toolkit as plain keys for keys that are no text, and to the
// host when no field is edited. The view itself is reached through KeyRoutingView so this
// logic does not depend on the windowing layer.
#include <cstdint>
#include <optional>
#include <string>

#include "input/text_input_client.h"

namespace quenlo::win {

inline constexpr uint64_t kCommandKeyMask = 0x100000;
inline constexpr uint64_t kControlOptionKeyMask = 0xC0000;
inline constexpr uint64_t kKeyDownEventType = 10;

struct NativeKeyEvent {
  KeyEventIdentity identity;
  uint64_t modifier_flags = 0;
  std::optional<std::string> characters_ignoring_modifiers;  // absent: nil
};

// The kind of the logical key the window shell translates an event to (W3C key values).
enum class LogicalKeyKind { Character, Named, Dead, Unidentified };

enum class PlainKeyResult { NoKeyEvent, Handled, Ignored };

class KeyRoutingView {
 public:
  virtual ~KeyRoutingView() = default;
  virtual bool has_shell_state() = 0;
  // Hands the event to the host's key hand-over; false when no hook is installed.
  virtual bool forward_to_host(const NativeKeyEvent& event, bool down) = 0;
  virtual void super_key(const NativeKeyEvent& event, bool down) = 0;
  // The shell's translation of the event; nothing when it makes no key event of it.
  virtual std::optional<LogicalKeyKind> translate(const NativeKeyEvent& event) = 0;
  // Activates the view's input context when it has one.
  virtual void activate_input_context() = 0;
  virtual void interpret_key_events(const NativeKeyEvent& event) = 0;
  // Translates the event again and sends it to the window's event handler.
  virtual PlainKeyResult send_plain_key(const NativeKeyEvent& event, bool down) = 0;
};

// Whether the view offers its input context (a field is edited or a composition runs).
bool input_context_enabled(const TextInputClient& client, bool text_field_active);

void route_key_down(TextInputClient& client, KeyRoutingView& view, const NativeKeyEvent& event,
                    bool text_field_active);
void route_key_up(TextInputClient& client, KeyRoutingView& view, const NativeKeyEvent& event,
                  bool text_field_active);
// Edit shortcuts held with Command go to the field instead of the host's menus; true when taken.
bool route_key_equivalent(TextInputClient& client, KeyRoutingView& view,
                          const NativeKeyEvent& event, bool text_field_active);

}  // namespace quenlo::win
