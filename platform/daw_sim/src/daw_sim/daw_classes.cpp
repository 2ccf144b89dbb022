#include "daw_sim/daw_classes.h"

#include "appkit/application.h"
#include "daw_sim/daw.h"

namespace quenlo::daw_sim {
namespace {

using appkit::Message;
using appkit::Object;
using appkit::Reply;

constexpr const char* kDawIvar = "daw";

Reply yes(Object&, const Message&) {
  return {true, nullptr};
}

// Leaves the class unregistered, because instance variables can only be added before registration;
// get registers it once its methods are in place.
std::shared_ptr<appkit::Class> declare(const char* super, const char* name) {
  auto cls = appkit::objc_allocate_class_pair(appkit::objc_get_class(super), name);
  appkit::class_add_ivar(*cls, kDawIvar);
  return cls;
}

std::shared_ptr<appkit::Class> make_commands() {
  auto cls = declare("NSObject", "QuenloSimDawCommands");
  for (const char* action : kActions)
    appkit::class_add_method(*cls, action, [action](Object& self, const Message& m) {
      if (Daw* daw = DawClasses::daw_of(self)) daw->perform(action, m.object);
      return Reply{};
    });
  appkit::class_add_method(*cls, "validateMenuItem:", [](Object& self, const Message& m) {
    Daw* daw = DawClasses::daw_of(self);
    auto* item = static_cast<appkit::MenuItem*>(m.object);
    // Without a host or an item the answer is no, which greys the command.
    return Reply{daw != nullptr && item != nullptr && daw->validate(*item), nullptr};
  });
  return cls;
}

std::shared_ptr<appkit::Class> make_menu_delegate() {
  auto cls = declare("NSObject", "QuenloSimDawMenuDelegate");
  appkit::class_add_method(*cls, "menuNeedsUpdate:", [](Object& self, const Message& m) {
    Daw* daw = DawClasses::daw_of(self);
    auto* menu = static_cast<appkit::Menu*>(m.object);
    // Only an empty menu is filled, so repeated updates don't add the commands twice. The
    // separator and the Locators submenu go in even when commands are left out, so the count is
    // above zero after one fill.
    if (daw != nullptr && menu != nullptr && menu->number_of_items() == 0)
      daw->fill_transport_menu(*menu);
    return Reply{};
  });
  return cls;
}

std::shared_ptr<appkit::Class> make_project_view() {
  auto cls = declare("NSView", "QuenloSimDawProjectView");
  appkit::class_add_method(*cls, "acceptsFirstResponder", yes);
  appkit::class_add_method(*cls, "keyDown:", [](Object& self, const Message& m) {
    if (Daw* daw = DawClasses::daw_of(self); daw != nullptr && m.event != nullptr)
      daw->key_command(*m.event);
    return Reply{};
  });
  appkit::class_add_method(*cls, "keyUp:", [](Object&, const Message&) { return Reply{}; });
  return cls;
}

// Return confirms the dialog (unless the dialog ignores it), Escape cancels it.
std::shared_ptr<appkit::Class> make_dialog_view() {
  auto cls = declare("NSView", "QuenloSimDawDialogView");
  appkit::class_add_method(*cls, "acceptsFirstResponder", yes);
  appkit::class_add_method(*cls, "keyDown:", [](Object& self, const Message& m) {
    auto& view = static_cast<appkit::View&>(self);
    // stop_modal isn't told which window it is for, so a dialog that isn't the modal one must not
    // get that far, or it would end another dialog's session.
    if (m.event == nullptr || view.window() != appkit::app().modal_window()) return Reply{};
    Daw* daw = DawClasses::daw_of(self);
    bool ignored = daw != nullptr && daw->faults().options_dialog_ignores_return;
    if (m.event->key_code == kReturnKey && !ignored)
      appkit::app().stop_modal(appkit::kModalResponseOK);
    // The ignore-Return fault doesn't cover Escape, so the dialog can still be cancelled while it
    // is set.
    if (m.event->key_code == kEscapeKey) appkit::app().stop_modal(appkit::kModalResponseCancel);
    return Reply{};
  });
  appkit::class_add_method(*cls, "keyUp:", [](Object&, const Message&) { return Reply{}; });
  return cls;
}

}  // namespace

const DawClasses& DawClasses::get() {
  // A class name can be registered only once per process, so every later host gets this same set.
  static const DawClasses classes = [] {
    DawClasses c{make_commands(), make_menu_delegate(), make_project_view(), make_dialog_view()};
    for (const auto& cls : {c.commands, c.menu_delegate, c.project_view, c.dialog_view})
      appkit::objc_register_class_pair(cls);
    return c;
  }();
  return classes;
}

Daw* DawClasses::daw_of(const appkit::Object& object) {
  // The cast is unchecked: whoever sets the variable must store a Daw pointer.
  return static_cast<Daw*>(object.ivar(kDawIvar));
}

}  // namespace quenlo::daw_sim
