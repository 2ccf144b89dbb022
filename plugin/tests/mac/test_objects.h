#pragma once
// Small AppKit objects for the automation's tests: an object of a class of its own that takes the
// given actions and records each call, and a menu delegate that fills its menu when asked.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/menu.h"
#include "appkit/objc.h"

namespace quenlo::test {

class ActionTarget {
 public:
  ActionTarget(const std::string& class_name, const std::vector<std::string>& actions) {
    cls_ = appkit::objc_allocate_class_pair(appkit::objc_get_class("NSObject"), class_name);
    for (const auto& a : actions)
      appkit::class_add_method(*cls_, a, [this, a](appkit::Object&, const appkit::Message& m) {
        calls.push_back({a, m.object});
        return appkit::Reply{};
      });
    appkit::class_add_method(*cls_,
                             "menuNeedsUpdate:", [this](appkit::Object&, const appkit::Message& m) {
                               if (on_menu_needs_update)
                                 on_menu_needs_update(*static_cast<appkit::Menu*>(m.object));
                               return appkit::Reply{};
                             });
    appkit::objc_register_class_pair(cls_);
    object = std::make_shared<appkit::Object>(cls_);
  }
  ~ActionTarget() {
    object.reset();
    appkit::objc_dispose_class_pair(cls_);
  }
  ActionTarget(const ActionTarget&) = delete;
  ActionTarget& operator=(const ActionTarget&) = delete;

  struct Call {
    std::string action;
    appkit::Object* sender;
  };
  std::vector<Call> calls;
  std::function<void(appkit::Menu&)> on_menu_needs_update;
  std::shared_ptr<appkit::Object> object;

 private:
  std::shared_ptr<appkit::Class> cls_;
};

// A class name of its own for each test, so tests never share a class.
inline std::string unique_class(const std::string& stem) {
  static int n = 0;
  return stem + "_" + std::to_string(++n);
}

}  // namespace quenlo::test
