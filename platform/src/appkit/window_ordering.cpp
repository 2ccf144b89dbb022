#include "appkit/application.h"
#include "appkit/builtin_classes.h"

namespace quenlo::appkit {
namespace {

// NSWindowOrderingMode values.
constexpr int64_t kWindowAbove = 1;
constexpr int64_t kWindowOut = 0;

Window& window_of(Object& self) {
  return static_cast<Window&>(self);
}

Reply order(Object& self, int64_t mode) {
  Message m;
  m.number = mode;
  return msg_send(self, "orderWindow:relativeTo:", m);
}

}  // namespace

void add_window_ordering_methods(Class& cls) {
  // The mode in `number`, the other window's number in `second_number` (which this model does
  // not use: a window ordered in goes to the front, one ordered below to the back).
  class_add_method(
      cls, "orderWindow:relativeTo:",
      [](Object& self, const Message& m) {
        Window& w = window_of(self);
        if (m.number == kWindowOut) {
          app().order_out(w);
          return Reply{};
        }
        app().add_window(std::static_pointer_cast<Window>(w.shared_from_this()));
        if (m.number == kWindowAbove) app().order_front(w);
        w.visible = true;
        return Reply{};
      },
      "v@:qq");
  class_add_method(
      cls, "orderFront:", [](Object& self, const Message&) { return order(self, kWindowAbove); });
  class_add_method(
      cls, "orderOut:", [](Object& self, const Message&) { return order(self, kWindowOut); });
  class_add_method(cls, "makeKeyAndOrderFront:", [](Object& self, const Message&) {
    order(self, kWindowAbove);
    window_of(self).make_key_window();
    return Reply{};
  });
}

}  // namespace quenlo::appkit
