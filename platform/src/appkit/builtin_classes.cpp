#include "appkit/builtin_classes.h"

#include "appkit/event.h"
#include "appkit/foundation.h"
#include "appkit/panel.h"
#include "appkit/view.h"

namespace quenlo::appkit {
namespace {

Reply yes(Object&, const Message&) {
  return {true, nullptr};
}
Reply no(Object&, const Message&) {
  return {};
}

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
  if (!view.frame().contains(m.point)) return {};
  Point local = view.convert_from_superview(m.point);
  const auto& subs = view.subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    Message inner;
    inner.point = local;
    Reply r = msg_send(**it, "hitTest:", inner);
    if (r.object != nullptr) return r;
  }
  return {false, &view};
}

// An event a view does not handle goes up to its superview (its next responder).
Reply view_forward_event(Object& self, const Message& m) {
  auto& view = static_cast<View&>(self);
  if (m.event == nullptr || view.superview() == nullptr) return {};
  return msg_send(*view.superview(), event_selector(m.event->type), m);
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
  for (EventType t : kEventTypes) class_add_method(*responder, std::string(event_selector(t)), no);

  auto view = make_class("NSView", responder);
  class_add_method(*view, "hitTest:", view_hit_test);
  class_add_method(*view, "isFlipped", no);
  class_add_method(*view, "acceptsFirstMouse:", no);
  class_add_method(*view, "isOpaque", no);
  for (EventType t : kEventTypes)
    class_add_method(*view, std::string(event_selector(t)), view_forward_event);

  auto gl_view = make_class("NSOpenGLView", view);
  class_add_method(*gl_view, "isOpaque", yes);

  auto window = make_class("NSWindow", responder);
  class_add_method(*window, "canBecomeKeyWindow", yes);
  add_window_ordering_methods(*window);

  auto panel = make_class("NSPanel", window);
  auto save_panel = make_class("NSSavePanel", panel);
  add_save_panel_methods(*save_panel);
  auto open_panel = make_class("NSOpenPanel", save_panel);
  add_open_panel_methods(*open_panel);

  auto menu = make_class("NSMenu", object);
  auto menu_item = make_class("NSMenuItem", object);

  return {object, responder, view, gl_view, window, panel, save_panel, open_panel, menu, menu_item};
}

std::vector<const char*> builtin_protocol_names() {
  return {"NSTextInputClient"};
}

}  // namespace quenlo::appkit
