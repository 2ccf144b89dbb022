/*
 * Builds the built-in classes and the default methods that views, windows and responders start
 * with. Each method takes the receiver and a Message and answers a Reply, and methods reach other
 * objects through msg_send, so classes that replace a selector take part. Hit tests descend from a
 * view into its subviews, unhandled events climb to the superviews, and key presses become text or
 * command messages. Superclasses are made before the classes that extend them, which may then
 * redefine a selector.
 */
#include "appkit/builtin_classes.h"

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/foundation.h"
#include "appkit/panel.h"
#include "appkit/view.h"

namespace quenlo::appkit {
namespace {

Reply yes(Object&, const Message&) {
  return {true, nullptr};
}
// The empty reply means false and no object, so this also serves as the do-nothing body for
// dealloc and for unhandled events.
Reply no(Object&, const Message&) {
  return {};
}

// The types that get default methods on NSResponder and NSView. A new EventType must be added here
// too, or neither class will have a method for it.
constexpr EventType kEventTypes[] = {
    EventType::LeftMouseDown,     EventType::LeftMouseUp,      EventType::RightMouseDown,
    EventType::RightMouseUp,      EventType::OtherMouseDown,   EventType::OtherMouseUp,
    EventType::MouseMoved,        EventType::LeftMouseDragged, EventType::RightMouseDragged,
    EventType::OtherMouseDragged, EventType::MouseEntered,     EventType::MouseExited,
    EventType::ScrollWheel,       EventType::KeyDown,          EventType::KeyUp,
    EventType::FlagsChanged,
};

std::shared_ptr<Class> make_class(const char* name, std::shared_ptr<Class> super) {
  auto cls = std::make_shared<Class>();
  cls->name = name;
  cls->superclass = std::move(super);
  return cls;
}

// NSView hitTest: the point is in the superview's coordinates; subviews are asked front first.
Reply view_hit_test(Object& self, const Message& m) {
  auto& view = static_cast<View&>(self);
  // A miss here rules out the whole subtree, so the part of a subview that sticks out of this
  // frame cannot be hit.
  if (!view.frame().contains(m.point)) return {};
  // This view's own coordinates are what its subviews expect, as they take the point in their
  // superview's.
  Point local = view.convert_from_superview(m.point);
  const auto& subs = view.subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    Message inner;
    inner.point = local;
    // Sent as a message, not called directly, so that a subview whose class replaces hitTest:
    // decides for itself.
    Reply r = msg_send(**it, "hitTest:", inner);
    if (r.object != nullptr) return r;
  }
  return {false, &view};
}

// An event a view does not handle goes up to its superview (its next responder).
Reply view_forward_event(Object& self, const Message& m) {
  auto& view = static_cast<View&>(self);
  // The climb ends at the topmost view with an empty reply; it does not go on to the window.
  if (m.event == nullptr || view.superview() == nullptr) return {};
  return msg_send(*view.superview(), event_selector(m.event->type), m);
}

// Text a key press types under the standard key bindings: none with Command or Control, for
// control characters or for the function keys' private-use characters (U+F700..U+F8FF).
bool types_text(const Event& e) {
  if ((e.modifier_flags & (kCommandFlag | kControlFlag)) != 0 || e.characters.empty()) return false;
  // The cast matters where char is signed: a UTF-8 lead byte such as 0xC3 would be negative and
  // pass for a control character below 0x20.
  auto first = static_cast<unsigned char>(e.characters[0]);
  if (first < 0x20 || first == 0x7F) return false;
  // In UTF-8 the range runs from EF 9C 80 to EF A3 BF, so the first two bytes decide. An accented
  // letter starting with C3 skips this test and counts as text.
  if (e.characters.size() >= 3 && first == 0xEF) {
    auto second = static_cast<unsigned char>(e.characters[1]);
    if (second >= 0x9C && second <= 0xA3) return false;
  }
  return true;
}

// interpretKeyEvents: the application's input method first (a composing one in tests), then the
// standard key bindings: typed text to insertText:replacementRange:, other keys as a command.
Reply interpret_key_events(Object& self, const Message& m) {
  if (m.event == nullptr || m.event->type != EventType::KeyDown) return {};
  Application& a = app();
  // Answering true ends the handling here, so neither text nor a command is sent for that key.
  if (a.input_method && a.input_method(self, *m.event)) return {};
  Message out;
  if (types_text(*m.event)) {
    out.text = m.event->characters;
    // A location of kNSNotFound is AppKit's way of giving no explicit range to replace.
    out.range = {kNSNotFound, 0};
    msg_send(self, "insertText:replacementRange:", out);
  } else {
    // The text field carries the command's name. Every key that types no text gives this same
    // command, so Return (0x0D) and an arrow key look alike to the receiver.
    out.text = "noop:";
    msg_send(self, "doCommandBySelector:", out);
  }
  return {};
}

// All views answer the one context that the application owns.
Reply input_context(Object&, const Message&) {
  return {false, &app().text_input_context()};
}

Reply activate_input_context(Object&, const Message&) {
  app().note_input_context_activation();
  return {};
}

}  // namespace

std::vector<std::shared_ptr<Class>> make_builtin_classes() {
  auto object = make_class("NSObject", nullptr);
  class_add_method(*object, "dealloc", no);
  add_foundation_methods(*object);

  auto responder = make_class("NSResponder", object);
  class_add_method(*responder, "acceptsFirstResponder", no);
  class_add_method(*responder, "becomeFirstResponder", yes);
  class_add_method(*responder, "resignFirstResponder", yes);
  // The base answer to an event is to do nothing. NSView redefines these below to forward to the
  // superview, whereas NSWindow keeps them, as it derives from NSResponder.
  for (EventType t : kEventTypes) class_add_method(*responder, std::string(event_selector(t)), no);
  class_add_method(*responder, "interpretKeyEvents:", interpret_key_events);
  // A command that no subclass handles is silently dropped here.
  class_add_method(*responder, "doCommandBySelector:", no);

  auto view = make_class("NSView", responder);
  class_add_method(*view, "hitTest:", view_hit_test);
  class_add_method(*view, "isFlipped", no);
  class_add_method(*view, "acceptsFirstMouse:", no);
  class_add_method(*view, "isOpaque", no);
  class_add_method(*view, "inputContext", input_context);
  for (EventType t : kEventTypes)
    class_add_method(*view, std::string(event_selector(t)), view_forward_event);

  auto gl_view = make_class("NSOpenGLView", view);
  class_add_method(*gl_view, "isOpaque", yes);

  auto window = make_class("NSWindow", responder);
  class_add_method(*window, "canBecomeKeyWindow", yes);
  // Installed on NSWindow before the panels are derived from it, which have it as their
  // superclass.
  add_window_ordering_methods(*window);

  auto panel = make_class("NSPanel", window);
  auto save_panel = make_class("NSSavePanel", panel);
  add_save_panel_methods(*save_panel);
  auto open_panel = make_class("NSOpenPanel", save_panel);
  add_open_panel_methods(*open_panel);

  auto menu = make_class("NSMenu", object);
  auto menu_item = make_class("NSMenuItem", object);

  auto text_input_context = make_class("NSTextInputContext", object);
  class_add_method(*text_input_context, "activate", activate_input_context);

  // Listed with each superclass ahead of its subclasses; keep that order when adding one.
  return {object,     responder, view,      gl_view,           window, panel, save_panel,
          open_panel, menu,      menu_item, text_input_context};
}

std::vector<const char*> builtin_protocol_names() {
  return {"NSTextInputClient"};
}

}  // namespace quenlo::appkit
