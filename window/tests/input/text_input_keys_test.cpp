/*
 * Checks where a native key event goes: to the input method, to the field as a plain key, to the
 * host, or to the superclass. The routing functions read the composition from a text input client
 * and act through a view interface, which a fake implements here by writing down each request in
 * order. An active field or a running composition keeps keys away from the host. A key that goes
 * to the input method may still come back as a plain key when nothing was done with it. The client
 * also remembers the last key event, so a test that reuses a client must give each new key its own
 * time.
 */
#include "input/text_input_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quenlo::win {
namespace {

// Records what the routing asked of the view. The input method, when asked, runs `on_interpret`.
class FakeView : public KeyRoutingView {
 public:
  bool shell = true;
  // False stands for a host that takes no keys: forward_to_host then records nothing and returns
  // false, which sends the key to the superclass.
  bool hook = true;
  std::optional<LogicalKeyKind> kind = LogicalKeyKind::Character;
  PlainKeyResult plain_result = PlainKeyResult::Handled;
  // Stands in for the input method calling back into the client while it interprets the key. The
  // routing can tell from the client afterwards whether any text was handled.
  std::function<void()> on_interpret;
  std::vector<std::string> calls;

  bool has_shell_state() override { return shell; }
  bool forward_to_host(const NativeKeyEvent&, bool down) override {
    if (hook) calls.push_back(down ? "host down" : "host up");
    return hook;
  }
  void super_key(const NativeKeyEvent&, bool down) override {
    calls.push_back(down ? "super down" : "super up");
  }
  // Not recorded, so the call lists show where a key went and not how it was classified. No value
  // means that the key could not be translated.
  std::optional<LogicalKeyKind> translate(const NativeKeyEvent&) override { return kind; }
  void activate_input_context() override { calls.push_back("activate"); }
  void interpret_key_events(const NativeKeyEvent&) override {
    calls.push_back("interpret");
    if (on_interpret) on_interpret();
  }
  PlainKeyResult send_plain_key(const NativeKeyEvent&, bool down) override {
    calls.push_back(down ? "plain down" : "plain up");
    return plain_result;
  }
};

using Calls = std::vector<std::string>;

// The time is part of the event's identity: two calls with the same `t` and code give what counts
// as one event delivered twice.
NativeKeyEvent key(double t, uint64_t flags = 0, std::optional<std::string> chars = "a",
                   uint16_t code = 0) {
  return {{nullptr, t, kKeyDownEventType, code}, flags, std::move(chars)};
}

TEST(TextInputKeys, KeyDownRoutes) {
  struct Case {
    const char* name;
    bool field_active;
    bool composing;
    std::optional<LogicalKeyKind> kind;
    uint64_t flags;
    bool ime_handles;  // the input method inserts or marks text
    Calls calls;
  };
  // Without a composition, character, dead and unidentified keys go to the input method, since
  // they may produce text; named keys, untranslated keys and keys with Command go straight to the
  // field. During a composition named keys go to the input method as well, because they may steer
  // it.
  const Case cases[] = {
      {"no field: to the host", false, false, LogicalKeyKind::Character, 0, false, {"host down"}},
      {"text key to the input method",
       true,
       false,
       LogicalKeyKind::Character,
       0,
       true,
       {"activate", "interpret"}},
      {"dead key to the input method",
       true,
       false,
       LogicalKeyKind::Dead,
       0,
       true,
       {"activate", "interpret"}},
      {"unknown key to the input method",
       true,
       false,
       LogicalKeyKind::Unidentified,
       0,
       true,
       {"activate", "interpret"}},
      {"named key as a key", true, false, LogicalKeyKind::Named, 0, false, {"plain down"}},
      {"no translation as a key", true, false, std::nullopt, 0, false, {"plain down"}},
      {"command as a key",
       true,
       false,
       LogicalKeyKind::Character,
       kCommandKeyMask,
       false,
       {"plain down"}},
      {"only commands: as a key",
       true,
       false,
       LogicalKeyKind::Character,
       0,
       false,
       {"activate", "interpret", "plain down"}},
      {"composing: named keys to the input method",
       true,
       true,
       LogicalKeyKind::Named,
       0,
       false,
       {"activate", "interpret"}},
      {"composing without a field",
       false,
       true,
       LogicalKeyKind::Named,
       0,
       false,
       {"activate", "interpret"}},
  };
  for (const auto& c : cases) {
    TextInputClient client;
    // This runs before the key is routed, so the client is already composing when the route is
    // chosen, even in the case without an active field.
    if (c.composing) client.set_marked_text("ka", {2, 0}, {kNotFound, 0});
    FakeView view;
    view.kind = c.kind;
    // When nothing is inserted the key counts as unhandled. Outside a composition it is then sent
    // to the field as a plain key, as in "only commands"; during one it stops here, or the field
    // would act on a key that belonged to the composition.
    view.on_interpret = [&] {
      if (c.ime_handles) client.insert_text("x", {kNotFound, 0});
    };
    route_key_down(client, view, key(1, c.flags), c.field_active);
    EXPECT_EQ(view.calls, c.calls) << c.name;
  }
}

TEST(TextInputKeys, IgnoredOrUnforwardedKeysReachTheSuperclass) {
  TextInputClient client;
  FakeView view;
  view.kind = LogicalKeyKind::Named;
  view.plain_result = PlainKeyResult::Ignored;
  route_key_down(client, view, key(1), true);
  // The field is offered the key first, and the superclass gets it because the field answered
  // Ignored.
  EXPECT_EQ(view.calls, (Calls{"plain down", "super down"}));
  view.calls.clear();
  view.hook = false;
  route_key_down(client, view, key(2), false);
  route_key_up(client, view, key(3), false);
  EXPECT_EQ(view.calls, (Calls{"super down", "super up"}));
}

TEST(TextInputKeys, SecondDeliveryAndMissingShellDoNothing) {
  TextInputClient client;
  FakeView view;
  view.kind = LogicalKeyKind::Named;
  route_key_down(client, view, key(1), true);
  // Same time and code, so the client recognises the event and drops it; without that the field
  // would receive the key twice.
  route_key_down(client, view, key(1), true);  // again through the host's hand-over
  EXPECT_EQ(view.calls, Calls{"plain down"});
  FakeView gone;
  // With no shell state the view has nothing to deliver to, so both directions end before any
  // call, the superclass included.
  gone.shell = false;
  route_key_down(client, gone, key(2), true);
  route_key_up(client, gone, key(3), true);
  EXPECT_TRUE(gone.calls.empty());
}

TEST(TextInputKeys, KeyUpRoutes) {
  TextInputClient client;
  FakeView view;
  route_key_up(client, view, key(1), true);
  route_key_up(client, view, key(2), false);
  client.set_marked_text("a", {1, 0}, {kNotFound, 0});
  route_key_up(client, view, key(3), false);
  // The third release goes to the field although none is active, because a composition is running;
  // this matches key down, which keeps keys from the host under the same condition.
  EXPECT_EQ(view.calls, (Calls{"plain up", "host up", "plain up"}));
}

TEST(TextInputKeys, InputContextOnlyWhileEditingOrComposing) {
  TextInputClient client;
  EXPECT_FALSE(input_context_enabled(client, false));
  EXPECT_TRUE(input_context_enabled(client, true));
  client.set_marked_text("a", {1, 0}, {kNotFound, 0});
  // A running composition keeps the input context on after the field stops being active, so that
  // the input method can still finish it.
  EXPECT_TRUE(input_context_enabled(client, false));
}

TEST(TextInputKeys, EditShortcutsAreTakenFromTheHostsMenus) {
  constexpr uint64_t kCmd = kCommandKeyMask;
  constexpr uint64_t kCtrl = 0x40000, kOpt = 0x80000;
  struct Case {
    const char* name;
    bool field_active;
    uint64_t type;
    uint64_t flags;
    std::optional<std::string> chars;
    uint16_t code;
    bool taken;
  };
  // The character decides when it is a Latin letter, in either case. With a Cyrillic character or
  // none at all, the key code decides: code 8 is taken as C and 9 as V, while 16 is no edit
  // shortcut. Control or Option next to Command rules a shortcut out, as do a release and the lack
  // of an active field.
  const Case cases[] = {
      {"Cmd+C", true, kKeyDownEventType, kCmd, "c", 8, true},
      {"Cmd+Shift+Z as upper case", true, kKeyDownEventType, kCmd | 0x20000, "Z", 6, true},
      {"Cmd+C with a Russian layout", true, kKeyDownEventType, kCmd, "\xD1\x81", 8, true},
      {"Cmd+Y with a Russian layout", true, kKeyDownEventType, kCmd, "\xD0\xBD", 16, false},
      {"Cmd+S", true, kKeyDownEventType, kCmd, "s", 1, false},
      {"Cmd with no characters, key V", true, kKeyDownEventType, kCmd, std::nullopt, 9, true},
      {"Control+Command+C", true, kKeyDownEventType, kCmd | kCtrl, "c", 8, false},
      {"Option+Command+C", true, kKeyDownEventType, kCmd | kOpt, "c", 8, false},
      {"no field edited", false, kKeyDownEventType, kCmd, "c", 8, false},
      {"key up", true, 11, kCmd, "c", 8, false},
  };
  for (const auto& c : cases) {
    TextInputClient client;
    FakeView view;
    NativeKeyEvent ev{{nullptr, 1, c.type, c.code}, c.flags, c.chars};
    // The result tells the caller whether the shortcut was used up. On false the view has not been
    // called at all, so the host's menus can still act on the key.
    EXPECT_EQ(route_key_equivalent(client, view, ev, c.field_active), c.taken) << c.name;
    // A taken shortcut goes the plain-key way to the field.
    EXPECT_EQ(view.calls, c.taken ? Calls{"plain down"} : Calls{}) << c.name;
  }
}

}  // namespace
}  // namespace quenlo::win
