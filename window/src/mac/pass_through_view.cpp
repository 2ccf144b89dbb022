/*
 * Looks the class up by name, registers it if it is missing, and keeps the result for all later
 * callers.
 */
#include "mac/pass_through_view.h"

#include <mutex>

namespace quenlo::mac {

std::shared_ptr<appkit::Class> pass_through_view_class() {
  static std::once_flag once;
  static std::shared_ptr<appkit::Class>* stored = nullptr;
  std::call_once(once, [] {
    // Looked up first because the Objective-C run time does not allocate a second class under a
    // name already registered.
    std::shared_ptr<appkit::Class> cls = appkit::objc_get_class(kPassThroughViewClass);
    if (!cls) {
      cls = appkit::objc_allocate_class_pair(appkit::objc_get_class("NSOpenGLView"),
                                             kPassThroughViewClass);
      if (cls) {
        appkit::class_add_method(*cls, "hitTest:", [](appkit::Object&, const appkit::Message&) {
          return appkit::Reply{};
        });
        appkit::class_add_method(*cls,
                                 "acceptsFirstMouse:", [](appkit::Object&, const appkit::Message&) {
                                   return appkit::Reply{true, nullptr};
                                 });
        appkit::objc_register_class_pair(cls);
      } else {
        cls = appkit::objc_get_class("NSOpenGLView");
      }
    }
    // On the heap and never freed, so the pointer stays valid through static destruction at exit.
    stored = new std::shared_ptr<appkit::Class>(std::move(cls));
  });
  return *stored;
}

}  // namespace quenlo::mac
