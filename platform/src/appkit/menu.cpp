/*
 * Keeps a menu's items and works out which of them can be chosen. Menu::update() finds the
 * receiver of each item's action through menu_item_receiver(), then asks that receiver whether it
 * takes the action and whether the item is valid now. The menu shares ownership of its items,
 * while an item points back with a raw pointer that add_item() sets and remove_all_items() clears.
 */
#include "appkit/menu.h"

#include "appkit/application.h"
#include "appkit/foundation.h"

namespace quenlo::appkit {

MenuItem* Menu::item_at_index(int64_t index) const {
  // The negative test must come before the cast below, which would turn -1 into a huge index.
  if (index < 0 || index >= number_of_items()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

MenuItem& Menu::add_item(std::shared_ptr<MenuItem> item) {
  item->menu_ = this;
  items_.push_back(std::move(item));
  return *items_.back();
}

void Menu::remove_all_items() {
  // Others may still hold an item after the menu lets go of it, so its back pointer is cleared
  // first.
  for (auto& item : items_) item->menu_ = nullptr;
  items_.clear();
}

Object* menu_item_receiver(MenuItem& item) {
  // An expired target counts as none, and the action then goes to the responder chain. The pointer
  // answered does not keep the receiver alive.
  if (auto target = item.target.lock()) return target.get();
  return app().target_for_action(item.action, nullptr, &item);
}

void Menu::update() {
  expect_main_thread("NSMenu update");
  if (!autoenables_items) return;
  auto keep = items_;  // a validation may change the menu
  for (auto& item : keep) {
    if (item->action.empty()) {
      // Separators come through here too: with no action and no submenu they stay disabled.
      item->enabled = item->submenu != nullptr;
      continue;
    }
    Object* receiver = menu_item_receiver(*item);
    if (receiver == nullptr || !responds_to(*receiver, item->action)) {
      item->enabled = false;
      continue;
    }
    // No validator means yes. Asking first also keeps the message from being counted as
    // unanswered.
    if (!responds_to(*receiver, "validateMenuItem:")) {
      item->enabled = true;
      continue;
    }
    Message m;
    m.object = item.get();
    item->enabled = msg_send(*receiver, "validateMenuItem:", m).yes;
  }
}

std::shared_ptr<Menu> make_menu(std::optional<std::string> title) {
  auto menu = std::make_shared<Menu>(objc_get_class("NSMenu"));
  menu->title = std::move(title);
  return menu;
}

std::shared_ptr<MenuItem> make_menu_item(std::optional<std::string> title, std::string action,
                                         const std::shared_ptr<Object>& target) {
  auto item = std::make_shared<MenuItem>(objc_get_class("NSMenuItem"));
  item->title = std::move(title);
  item->action = std::move(action);
  item->target = target;
  return item;
}

std::shared_ptr<MenuItem> make_submenu_item(std::optional<std::string> title,
                                            std::shared_ptr<Menu> submenu) {
  auto item = make_menu_item(std::move(title));
  item->submenu = std::move(submenu);
  return item;
}

std::shared_ptr<MenuItem> separator_item() {
  // The title is an empty string, not nil.
  auto item = make_menu_item(std::string());
  item->separator_ = true;
  item->enabled = false;
  return item;
}

}  // namespace quenlo::appkit
