/*
 * Decides for each key event whether the input method, the toolkit or the host gets it.
 * route_key_down and route_key_up drop a second delivery of the same event first, then choose by
 * field, composition and modifiers; route_key_equivalent claims edit shortcuts and feeds them into
 * route_key_down.
 */
#include "input/text_input_keys.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quenlo::win {
namespace {

// NoKeyEvent and Handled both end the event here; only Ignored passes it to the superclass.
void send_plain(KeyRoutingView& view, const NativeKeyEvent& event, bool down) {
  if (view.send_plain_key(event, down) == PlainKeyResult::Ignored) view.super_key(event, down);
}

void to_host(KeyRoutingView& view, const NativeKeyEvent& event, bool down) {
  if (!view.forward_to_host(event, down)) view.super_key(event, down);
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

bool input_context_enabled(const TextInputClient& client, bool text_field_active) {
  return text_field_active || client.has_marked_text();
}

void route_key_down(TextInputClient& client, KeyRoutingView& view, const NativeKeyEvent& event,
                    bool text_field_active) {
  // The shell state is tested first, so an event that arrives without it is not remembered as
  // seen.
  if (!view.has_shell_state() || !client.is_new_key_event(event.identity)) return;
  // Read before the input method runs, since interpreting the key may itself start or end the
  // composition.
  bool composing = client.has_marked_text();
  if (!composing && !text_field_active) return to_host(view, event, true);
  if ((event.modifier_flags & kCommandKeyMask) != 0) return send_plain(view, event, true);
  if (!composing) {
    // Named keys (Enter, arrows, Backspace...) reach the toolkit as keys; text keys, dead keys
    // and unknown keys go to the input method, which may start a composition with them.
    std::optional<LogicalKeyKind> kind = view.translate(event);
    if (!kind || *kind == LogicalKeyKind::Named) return send_plain(view, event, true);
  }
  // Cleared right before interpreting, so the check afterwards sees only what this key did.
  client.clear_text_handled();
  view.activate_input_context();
  view.interpret_key_events(event);
  // The input method sent only commands (Control with a letter): the key goes on as a key.
  if (!composing && !client.text_handled()) send_plain(view, event, true);
}

void route_key_up(TextInputClient& client, KeyRoutingView& view, const NativeKeyEvent& event,
                  bool text_field_active) {
  if (!view.has_shell_state() || !client.is_new_key_event(event.identity)) return;
  if (text_field_active || client.has_marked_text()) return send_plain(view, event, false);
  to_host(view, event, false);
}

bool route_key_equivalent(TextInputClient& client, KeyRoutingView& view,
                          const NativeKeyEvent& event, bool text_field_active) {
  if (!text_field_active || event.identity.type != kKeyDownEventType ||
      (event.modifier_flags & kControlOptionKeyMask) != 0) {
    return false;
  }
  std::string s = ascii_lower(event.characters_ignoring_modifiers.value_or(""));
  static constexpr std::array<std::string_view, 5> kEditKeys = {"a", "c", "v", "x", "z"};
  bool take = false;
  // The typed letter decides when it is ASCII: code 8 typing "j" on a Dvorak layout is not taken.
  // On a Russian layout code 8 types U+0441, whose first byte is 0xD1, so the key code decides and
  // the key is taken. Lowercasing lets Shift with Z match as "z".
  if (std::find(kEditKeys.begin(), kEditKeys.end(), s) != kEditKeys.end()) {
    take = true;
  } else if (!s.empty() && static_cast<unsigned char>(s[0]) < 0x80) {
    take = false;
  } else {
    static constexpr std::array<uint16_t, 5> kEditKeyCodes = {0, 6, 7, 8, 9};
    uint16_t code = event.identity.key_code;
    take = std::find(kEditKeyCodes.begin(), kEditKeyCodes.end(), code) != kEditKeyCodes.end();
  }
  // The result stays true even if route_key_down drops the event as already seen.
  if (take) route_key_down(client, view, event, text_field_active);
  return take;
}

}  // namespace quenlo::win
