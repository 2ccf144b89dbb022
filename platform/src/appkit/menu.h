#pragma once
// NSMenu and NSMenuItem: menus hold items in order; an item has a title, an action with an
// optional target (nil: the responder chain decides), an enabled state and perhaps a submenu.
// A menu's delegate may fill it in when asked (menuNeedsUpdate:); `update` brings the items'
// enabled state up to date as AppKit's automatic enabling does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/objc.h"

namespace quenlo::appkit {

class Menu;

class MenuItem : public Object {
 public:
  using Object::Object;
  std::optional<std::string> title;  // nil: none
  std::string action;                // the selector's name; empty: none
  std::weak_ptr<Object> target;      // not retained, as in AppKit; expired or unset: nil
  bool enabled = true;
  std::shared_ptr<Menu> submenu;
  int64_t tag = 0;

  bool is_separator() const { return separator_; }
  Menu* menu() const { return menu_; }

 private:
  friend class Menu;
  friend std::shared_ptr<MenuItem> separator_item();
  bool separator_ = false;
  Menu* menu_ = nullptr;
};

class Menu : public Object {
 public:
  using Object::Object;
  std::optional<std::string> title;
  bool autoenables_items = true;
  std::weak_ptr<Object> delegate;  // not retained

  int64_t number_of_items() const { return static_cast<int64_t>(items_.size()); }
  // nil for an index outside the menu.
  MenuItem* item_at_index(int64_t index) const;
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  MenuItem& add_item(std::shared_ptr<MenuItem> item);
  void remove_all_items();

  // With automatic enabling, each item with an action is enabled when some receiver takes its
  // action (its target, else the responder chain) and that receiver's validateMenuItem:, when it
  // has one, says yes; an item without an action is enabled only when it opens a submenu.
  void update();

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
};

std::shared_ptr<Menu> make_menu(std::optional<std::string> title);
std::shared_ptr<MenuItem> make_menu_item(std::optional<std::string> title, std::string action = {},
                                         const std::shared_ptr<Object>& target = nullptr);
// An item that opens `submenu`, titled as it.
std::shared_ptr<MenuItem> make_submenu_item(std::optional<std::string> title,
                                            std::shared_ptr<Menu> submenu);
std::shared_ptr<MenuItem> separator_item();

// The receiver of a menu item's action: its target when set, else what the application's
// responder chain answers; nullptr when there is none.
Object* menu_item_receiver(MenuItem& item);

}  // namespace quenlo::appkit
