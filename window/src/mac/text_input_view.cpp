/*
 * Answers the key and text-input messages AppKit sends to a plug-in view. Each key message is
 * wrapped in an AppKitKeyView and given to the shared win:: routing, which calls back through that
 * object to reach the input method, the GUI, the host or the superclass. When the input method is
 * asked to interpret a key, AppKit calls insertText, setMarkedText or unmarkText on the same view;
 * these update the process-wide text-input state and pass the resulting event to the window.
 * TEXT_FIELD_ACTIVE is read afresh for each key.
 */
#include "mac/text_input_view.h"

#include <algorithm>

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "input/text_input_client.h"
#include "input/text_input_keys.h"
#include "mac/appkit_input.h"
#include "mac/host_key_routing.h"
#include "mac/plugin_view.h"

namespace quenlo::mac {

// Set at load: until the first editor frame says otherwise, keys may belong to a field.
std::atomic<bool> TEXT_FIELD_ACTIVE{true};

namespace {

using appkit::Class;
using appkit::Message;
using appkit::Object;
using appkit::Reply;

ViewEvents* state_of(Object& self) {
  return static_cast<ViewEvents*>(self.ivar(kStateIvar));
}

win::NativeKeyEvent native(const appkit::Event& e) {
  win::NativeKeyEvent n;
  n.identity.object = appkit::event_object(e);
  n.identity.timestamp = e.timestamp;
  // Any type but KeyDown is written as 11, so only key events may be passed in.
  n.identity.type = e.type == appkit::EventType::KeyDown ? 10 : 11;  // NSEventType values
  n.identity.key_code = e.key_code;
  n.modifier_flags = e.modifier_flags;
  n.characters_ignoring_modifiers = e.characters_ignoring_modifiers;
  return n;
}

// Space and the six letters have their own gui::Key values but type characters, so they count as
// unnamed, like codes that map to Unknown.
bool is_named_key(uint16_t key_code) {
  switch (key_from_code(key_code)) {
    case gui::Key::Unknown:
    case gui::Key::Space:
    case gui::Key::A:
    case gui::Key::C:
    case gui::Key::V:
    case gui::Key::X:
    case gui::Key::Y:
    case gui::Key::Z:
      return false;
    default:
      return true;
  }
}

// The key routing's view of one AppKit key event on one plug-in view.
class AppKitKeyView final : public win::KeyRoutingView {
 public:
  // Holds references only, so it must not outlive the message being handled; the callers check
  // that m.event is not null, because the methods dereference it.
  AppKitKeyView(const Class& cls, Object& self, const Message& m) : cls_(cls), self_(self), m_(m) {}

  bool has_shell_state() override { return state_of(self_) != nullptr; }
  // Keys for the host go to its project window once the plug-in installed the hand-over; until
  // then they go up the responder chain.
  bool forward_to_host(const win::NativeKeyEvent&, bool) override {
    // Loaded once, so the test and the call use the same pointer even if the hook is set in
    // between.
    ForwardKeyHook hook = FORWARD_KEY_HOOK.load();
    if (hook == nullptr) return false;
    (void)hook(*m_.event);
    return true;
  }
  void super_key(const win::NativeKeyEvent&, bool down) override {
    // The search starts above cls_, the class that owns this method, so the view's own handler is
    // not entered again.
    appkit::msg_send_super(cls_, self_, down ? "keyDown:" : "keyUp:", m_);
  }
  std::optional<win::LogicalKeyKind> translate(const win::NativeKeyEvent&) override {
    const appkit::Event& e = *m_.event;
    if (is_named_key(e.key_code)) return win::LogicalKeyKind::Named;
    if (e.characters_ignoring_modifiers.empty()) return win::LogicalKeyKind::Dead;
    // Through unsigned char, or a UTF-8 byte above 0x7F could turn negative and count as a control
    // character. 0x1B gives Unidentified; an é starts with 0xC3 and gives Character.
    auto first = static_cast<unsigned char>(e.characters_ignoring_modifiers[0]);
    if (first < 0x20 || first == 0x7F) return win::LogicalKeyKind::Unidentified;
    return win::LogicalKeyKind::Character;
  }
  void activate_input_context() override {
    // Sent to the view itself, so input_context decides: when it answers nil, nothing is
    // activated.
    if (Object* context = appkit::msg_send(self_, "inputContext").object)
      appkit::msg_send(*context, "activate");
  }
  void interpret_key_events(const win::NativeKeyEvent&) override {
    appkit::msg_send(self_, "interpretKeyEvents:", m_);
  }
  win::PlainKeyResult send_plain_key(const win::NativeKeyEvent&, bool down) override {
    ViewEvents* state = state_of(self_);
    if (state == nullptr) return win::PlainKeyResult::NoKeyEvent;
    return state->view_key(*m_.event, down) ? win::PlainKeyResult::Handled
                                            : win::PlainKeyResult::Ignored;
  }

 private:
  const Class& cls_;
  Object& self_;
  const Message& m_;
};

void send(Object& self, const std::optional<win::TextInputEvent>& event) {
  ViewEvents* state = state_of(self);
  if (state != nullptr && event) state->view_text_input(*event);
}

std::string text_arg(const Message& m) {
  return m.text_is_nil ? std::string() : win::text_of_utf8(m.text);
}

win::Utf16Range range(appkit::Range r) {
  return {r.location, r.length};
}

appkit::Range ns_range(win::Utf16Range r) {
  return {r.location, r.length};
}

bool field_active() {
  return TEXT_FIELD_ACTIVE.load();
}

Reply key_down(const Class& cls, Object& self, const Message& m) {
  if (m.event == nullptr) return {};
  AppKitKeyView view(cls, self, m);
  win::route_key_down(win::text_input_state(), view, native(*m.event), field_active());
  return {};
}

Reply key_up(const Class& cls, Object& self, const Message& m) {
  if (m.event == nullptr) return {};
  AppKitKeyView view(cls, self, m);
  win::route_key_up(win::text_input_state(), view, native(*m.event), field_active());
  return {};
}

Reply key_equivalent(const Class& cls, Object& self, const Message& m) {
  // Key equivalents are routed for presses only; other messages answer false, meaning not handled.
  if (m.event == nullptr || m.event->type != appkit::EventType::KeyDown) return {};
  AppKitKeyView view(cls, self, m);
  return {
      win::route_key_equivalent(win::text_input_state(), view, native(*m.event), field_active()),
      nullptr};
}

Reply input_context(const Class& cls, Object& self, const Message& m) {
  // An empty reply is a nil context, so the input method is reached only while the shared state
  // allows it.
  if (!win::input_context_enabled(win::text_input_state(), field_active())) return {};
  return appkit::msg_send_super(cls, self, "inputContext", m);
}

Reply insert_text(const Class&, Object& self, const Message& m) {
  send(self, win::text_input_state().insert_text(text_arg(m), range(m.range)));
  return {};
}

Reply insert_text_plain(const Class&, Object& self, const Message& m) {
  // This form carries no range; {kNotFound, 0} says that no replacement was asked for.
  send(self, win::text_input_state().insert_text(text_arg(m), {win::kNotFound, 0}));
  return {};
}

Reply set_marked_text(const Class&, Object& self, const Message& m) {
  send(self, win::text_input_state().set_marked_text(text_arg(m), range(m.range), range(m.range2)));
  return {};
}

Reply unmark_text(const Class&, Object& self, const Message&) {
  send(self, win::text_input_state().unmark_text());
  return {};
}

// The published caret in screen coordinates: view (flipped, y down) to window (y up) to screen.
Reply first_rect(const Class&, Object& self, const Message&) {
  win::ViewRect r = win::input_method_caret_rect(win::ime_rect().get());
  auto& view = static_cast<appkit::View&>(self);
  // Two opposite corners are converted because the flip swaps top and bottom. In a view filling a
  // window 680 points high, a caret at y 20 with height 16 gives 660 and 644; the smaller becomes
  // the origin and the height stays 16.
  appkit::Point a = view.convert_to_window({r.x, r.y});
  appkit::Point b = view.convert_to_window({r.x + r.width, r.y + r.height});
  appkit::Rect out = appkit::make_rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                                       std::abs(b.y - a.y));
  // Adding the frame's origin moves window coordinates to the screen; without a window they stay
  // as they are.
  if (appkit::Window* window = view.window()) {
    out.origin.x += window->frame().origin.x;
    out.origin.y += window->frame().origin.y;
  }
  Reply reply;
  reply.rect = out;
  return reply;
}

template <typename F>
ClassImp plain(F f) {
  return [f](const Class&, Object& self, const Message& m) { return f(self, m); };
}

Reply nil(Object&, const Message&) {
  return {};
}

}  // namespace

// The order matters to plugin_view.cpp: it inserts flagsChanged: after the first three entries and
// adds the protocol just before keyDown:.
const std::vector<TextInputMethod>& text_input_methods() {
  static const auto* table = new std::vector<TextInputMethod>{
      {"inputContext", input_context},
      {"keyDown:", key_down},
      {"keyUp:", key_up},
      {"insertText:replacementRange:", insert_text},
      {"insertText:", insert_text_plain},
      {"setMarkedText:selectedRange:replacementRange:", set_marked_text},
      {"unmarkText", unmark_text},
      {"hasMarkedText", plain([](Object&, const Message&) {
         return Reply{win::text_input_state().has_marked_text(), nullptr};
       })},
      {"markedRange", plain([](Object&, const Message&) {
         Reply r;
         r.range = ns_range(win::text_input_state().marked_range());
         return r;
       })},
      {"selectedRange", plain([](Object&, const Message&) {
         Reply r;
         r.range = ns_range(win::text_input_state().selected_range());
         return r;
       })},
      {"validAttributesForMarkedText", plain(nil)},  // the empty array
      {"attributedSubstringForProposedRange:actualRange:", plain(nil)},
      {"characterIndexForPoint:", plain([](Object&, const Message&) {
         Reply r;
         r.range.location = appkit::kNSNotFound;
         return r;
       })},
      {"firstRectForCharacterRange:actualRange:", first_rect},
      {"doCommandBySelector:", plain(nil)},  // text_handled stays clear
      {"performKeyEquivalent:", key_equivalent},
  };
  return *table;
}

}  // namespace quenlo::mac
