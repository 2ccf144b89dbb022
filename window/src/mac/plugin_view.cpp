/*
 * Builds an NSView subclass for each view at run time and turns its AppKit messages into GUI
 * events. create_plugin_view walks the method table, binds each entry to the new class, registers
 * it and makes the view; afterwards the handlers find their receiver through the state ivar and
 * send it pointer, button, scroll, focus and modifier events. While that ivar is null, events are
 * dropped. Presses also record the time and the view in process-wide variables, and dealloc clears
 * the view and disposes of the class.
 */
#include "mac/plugin_view.h"

#include <cstdio>
#include <random>
#include <utility>

#include "appkit/application.h"
#include "appkit/window.h"
#include "mac/appkit_input.h"
#include "mac/text_input_view.h"
#include "platform/env.h"

namespace quenlo::mac {

LastClick LAST_CLICK;
std::atomic<appkit::View*> LAST_CLICKED_VIEW{nullptr};

std::atomic<uint8_t> CURSOR_KIND{0};

void apply_cursor_kind(uint8_t kind) {
  appkit::app().set_cursor(kind == 1   ? appkit::CursorKind::PointingHand
                           : kind == 2 ? appkit::CursorKind::IBeam
                                       : appkit::CursorKind::Arrow);
}

// Reads and clears under one lock, so a press is handed out once; a second call answers nullopt
// until the next press.
std::optional<MonoTime> take_last_click() {
  std::lock_guard lock(LAST_CLICK.mutex);
  return std::exchange(LAST_CLICK.at, std::nullopt);
}

std::string new_plugin_view_class_name() {
  std::random_device device;
  std::uniform_int_distribution<int> byte(0, 255);
  uint8_t uuid[16];
  for (auto& b : uuid) b = static_cast<uint8_t>(byte(device));
  // Keeps the low four bits and sets the high ones: 0xAB becomes 0x4B, so the 13th hex digit is
  // always 4.
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string name = kPluginViewPrefix;
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint8_t b : uuid) {
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  return name;
}

namespace {

std::atomic<const Env*> g_view_env{nullptr};

// Read at each call, so a changed environment applies to the next event; null falls back to the
// process environment.
const Env& view_env() {
  const Env* env = g_view_env.load();
  return env != nullptr ? *env : process_env();
}

}  // namespace

// Keeps the pointer without copying, so the Env must outlive its use here; passing null restores
// the process environment.
void set_plugin_view_env(const Env* env) {
  g_view_env.store(env);
}

namespace {

using appkit::Message;
using appkit::Object;
using appkit::Reply;

appkit::View& view_of(Object& self) {
  return static_cast<appkit::View&>(self);
}

ViewEvents* state_of(Object& self) {
  return static_cast<ViewEvents*>(self.ivar(kStateIvar));
}

Reply yes(Object&, const Message&) {
  return {true, nullptr};
}
Reply no(Object&, const Message&) {
  return {};
}

void send(Object& self, gui::InputEvent event) {
  if (ViewEvents* state = state_of(self)) state->view_event(std::move(event));
}

Reply pointer_moved(Object& self, const Message& m) {
  if (state_of(self) != nullptr && m.event != nullptr)
    send(self, gui::PointerMoved{pointer_in_view(view_of(self), *m.event)});
  return {};
}

// Mouse moves and cursor updates show the editor's cursor again (AppKit may have changed it),
// unless the window shows a cursor of its own (resizing, grabbing).
Reply pointer_moved_with_cursor(Object& self, const Message& m) {
  appkit::CursorKind shown = appkit::app().cursor();
  bool plain = shown == appkit::CursorKind::Arrow || shown == appkit::CursorKind::PointingHand ||
               shown == appkit::CursorKind::IBeam;
  if (state_of(self) != nullptr && plain) apply_cursor_kind(CURSOR_KIND.load());
  return pointer_moved(self, m);
}

// Focus events: the responder changes and the window's key notifications.
Reply became_first_responder(Object& self, const Message&) {
  send(self, gui::FocusEvent{true});
  return {true, nullptr};
}

Reply resigned_first_responder(Object& self, const Message&) {
  send(self, gui::FocusEvent{false});
  return {true, nullptr};
}

// A resign reports the window's real key state: one posted for every window
// (post_focus_lost_to_windows) leaves the key window's view focused.
Reply key_notification(Object& self, const Message& m) {
  appkit::Window* window = view_of(self).window();
  // The observers are registered for every window, so notifications about other windows arrive
  // here too and are dropped, as are those that come while the view has no window.
  if (window == nullptr || m.object != window) return {};
  send(self,
       gui::FocusEvent{m.text == appkit::kWindowDidBecomeKeyNotification || window->is_key()});
  return {};
}

// A wheel step of 3 lines becomes 30 points; precise deltas pass through unchanged.
Reply scroll_wheel(Object& self, const Message& m) {
  if (m.event == nullptr) return {};
  // Line-based wheels report lines; the GUI wants points.
  float per = m.event->has_precise_scrolling_deltas ? 1.0f : 10.0f;
  send(self, gui::Scroll{{static_cast<float>(m.event->scrolling_delta_x) * per,
                          static_cast<float>(m.event->scrolling_delta_y) * per}});
  return {};
}

Reply mouse_exited(Object& self, const Message&) {
  send(self, gui::PointerGone{});
  return {};
}

struct ButtonHandler {
  const char* selector;
  gui::PointerButton button;
  bool pressed;
};

// method_table picks these rows by index, 0 to 5, so their order must match the lambdas there.
constexpr ButtonHandler kButtonHandlers[] = {
    {"mouseDown:", gui::PointerButton::Primary, true},
    {"mouseUp:", gui::PointerButton::Primary, false},
    {"rightMouseDown:", gui::PointerButton::Secondary, true},
    {"rightMouseUp:", gui::PointerButton::Secondary, false},
    {"otherMouseDown:", gui::PointerButton::Middle, true},
    {"otherMouseUp:", gui::PointerButton::Middle, false},
};

// Shared by the six button handlers. A press first records the click and takes key and
// first-responder status; then both presses and releases send a move followed by the button, so
// the GUI has the position before it sees the button change. Without state or event nothing
// happens, and no click is recorded.
void mouse_button(const ButtonHandler& h, Object& self, const Message& m) {
  ViewEvents* state = state_of(self);
  if (state == nullptr || m.event == nullptr) return;
  gui::Modifiers modifiers = modifiers_from_flags(m.event->modifier_flags);
  if (view_env().get("VIEW_DEBUG").has_value()) {
    std::string trace = std::string("view: ") + h.selector;
    trace.pop_back();  // the selector's colon
    std::fprintf(stderr, "%s\n", trace.c_str());
  }
  appkit::View& view = view_of(self);
  if (h.pressed) {
    LAST_CLICKED_VIEW.store(&view);
    {
      // The lock ends before the window calls below, which can run other handlers; std::mutex is
      // not recursive.
      std::lock_guard lock(LAST_CLICK.mutex);
      LAST_CLICK.at = appkit::app().run_loop().now();
    }
    if (appkit::Window* window = view.window()) {
      if (!window->is_key()) window->make_key_window();
      if (window->first_responder() != &view) window->make_first_responder(&view);
    }
  }
  gui::Vec2 pos = pointer_in_view(view, *m.event);
  state->view_event(gui::PointerMoved{pos});
  state->view_event(gui::PointerButtonEvent{pos, h.button, h.pressed, modifiers});
}

// The class can be disposed of only after the superclass has finished with the object, and by then
// self must not be read. So the class pointer is taken beforehand and held in keep across the
// super call.
Reply dealloc(const appkit::Class& cls, Object& self, const Message& m) {
  appkit::View* me = &view_of(self);
  // Clears the pointer only if it still names this view; a later press in another view is left
  // alone.
  LAST_CLICKED_VIEW.compare_exchange_strong(me, nullptr);
  std::shared_ptr<appkit::Class> keep = self.isa();
  Reply r = appkit::msg_send_super(cls, self, "dealloc", m);
  appkit::objc_dispose_class_pair(keep);  // each view's class serves that view alone
  return r;
}

Reply flags_changed(const appkit::Class& cls, Object& self, const Message& m) {
  appkit::msg_send_super(cls, self, "flagsChanged:", m);
  if (m.event != nullptr)
    send(self, gui::ModifiersChanged{modifiers_from_flags(m.event->modifier_flags)});
  return {};
}

// The class argument is the one the method was added to, which msg_send_super needs to start the
// search above it.
struct Entry {
  const char* selector;
  std::function<Reply(const appkit::Class&, Object&, const Message&)> imp;
};

template <typename F>
Entry plain(const char* selector, F f) {
  return {selector,
          [f](const appkit::Class&, Object& self, const Message& m) { return f(self, m); }};
}

// The methods in the order they are added to each class.
const std::vector<Entry>& method_table() {
  static auto* table = new std::vector<Entry>{
      plain("acceptsFirstResponder", yes),
      plain("becomeFirstResponder", became_first_responder),
      plain("resignFirstResponder", resigned_first_responder),
      plain("needsPanelToBecomeKey", yes),
      plain("isFlipped", yes),
      plain("preservesContentInLiveResize", no),
      plain("acceptsFirstMouse:", yes),
      plain("windowShouldClose:", yes),
      {"dealloc", dealloc},
      plain("viewWillMoveToWindow:",
            no),  // the stand-in sends mouse moves without tracking areas
      plain("updateTrackingAreas:", no),
      plain("mouseMoved:", pointer_moved_with_cursor),
      plain("cursorUpdate:", pointer_moved_with_cursor),
      plain("mouseDragged:", pointer_moved),
      plain("rightMouseDragged:", pointer_moved),
      plain("otherMouseDragged:", pointer_moved),
      plain("scrollWheel:", scroll_wheel),
      plain("viewDidChangeBackingProperties:", no),  // the stand-in's windows keep one scale
      plain("draggingEntered:", no),
      plain("prepareForDragOperation:", yes),
      plain("performDragOperation:", no),
      plain("draggingUpdated:", no),
      plain("draggingExited:", no),
      plain("handleNotification:", key_notification),
      plain("mouseDown:",
            [](Object& s, const Message& m) {
              return mouse_button(kButtonHandlers[0], s, m), Reply{};
            }),
      plain("mouseUp:",
            [](Object& s, const Message& m) {
              return mouse_button(kButtonHandlers[1], s, m), Reply{};
            }),
      plain("rightMouseDown:",
            [](Object& s, const Message& m) {
              return mouse_button(kButtonHandlers[2], s, m), Reply{};
            }),
      plain("rightMouseUp:",
            [](Object& s, const Message& m) {
              return mouse_button(kButtonHandlers[3], s, m), Reply{};
            }),
      plain("otherMouseDown:",
            [](Object& s, const Message& m) {
              return mouse_button(kButtonHandlers[4], s, m), Reply{};
            }),
      plain("otherMouseUp:",
            [](Object& s, const Message& m) {
              return mouse_button(kButtonHandlers[5], s, m), Reply{};
            }),
      plain("mouseEntered:", pointer_moved),
      plain("mouseExited:", mouse_exited),
  };
  // A static initialiser runs once, so later calls do not append the text methods again.
  static const bool added = [] {
    // The text input client: inputContext, keyDown: and keyUp:, then flagsChanged:, then the
    // protocol's methods and performKeyEquivalent:.
    const auto& text = text_input_methods();
    for (size_t i = 0; i < text.size(); ++i) {
      // Counts on text_input_methods starting with inputContext, keyDown: and keyUp:. Index 3 puts
      // flagsChanged: straight after them; an entry inserted earlier in that table would move it.
      if (i == 3) table->push_back({"flagsChanged:", flags_changed});
      table->push_back({text[i].selector, text[i].imp});
    }
    return true;
  }();
  (void)added;
  return *table;
}

}  // namespace

const std::vector<std::string>& plugin_view_selectors() {
  static const auto* names = [] {
    auto* made = new std::vector<std::string>();
    for (const auto& e : method_table()) made->push_back(e.selector);
    return made;
  }();
  return *names;
}

std::shared_ptr<appkit::View> create_plugin_view(double width, double height) {
  appkit::expect_main_thread("create_plugin_view");
  std::shared_ptr<appkit::Class> cls;
  // A null answer, as for a name already in use, leads to another try with a fresh name.
  while (!cls)
    cls = appkit::objc_allocate_class_pair(appkit::objc_get_class("NSView"),
                                           new_plugin_view_class_name());
  // Captured raw because the class owns its methods: a shared pointer inside them would be a cycle
  // that keeps the class alive.
  const appkit::Class* raw = cls.get();
  for (const auto& e : method_table()) {
    // Compared as text, since == on two char pointers would compare addresses. keyDown: occurs
    // once in the table, so the protocol is added once.
    if (std::string_view(e.selector) == "keyDown:")  // the protocol goes in before the keys
      appkit::class_add_protocol(*cls, appkit::objc_get_protocol("NSTextInputClient"));
    appkit::class_add_method(*cls, e.selector, [raw, imp = e.imp](Object& self, const Message& m) {
      return imp(*raw, self, m);
    });
  }
  // Must come before registration: the Objective-C run time refuses new instance variables on a
  // registered class.
  appkit::class_add_ivar(*cls, kStateIvar);
  appkit::objc_register_class_pair(cls);
  auto view = appkit::make_view(cls, appkit::make_rect(0, 0, width, height));
  // The null object subscribes to the notifications of all windows, because the view is not in a
  // window yet; key_notification filters them.
  for (const char* name :
       {appkit::kWindowDidBecomeKeyNotification, appkit::kWindowDidResignKeyNotification})
    appkit::app().notifications().add_observer(view, "handleNotification:", name, nullptr);
  view->dragged_types = {"NSFilenamesPboardType"};
  return view;
}

}  // namespace quenlo::mac
