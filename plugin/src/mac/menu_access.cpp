#include "mac/menu_access.h"

#include <algorithm>

#include "appkit/application.h"
#include "appkit/foundation.h"
#include "mac/appkit_text.h"

namespace quenlo {
namespace {

// What AppKit does before a menu shows: the delegate may fill it in, then the items' enabled
// state is brought up to date.
void refresh(appkit::Menu& menu) {
  if (auto delegate = menu.delegate.lock();
      delegate && appkit::responds_to(*delegate, "menuNeedsUpdate:")) {
    appkit::Message m;
    m.object = &menu;
    appkit::msg_send(*delegate, "menuNeedsUpdate:", m);
  }
  menu.update();
}

}  // namespace

bool press_menu_item(appkit::MenuItem& item) {
  appkit::expect_main_thread("press_menu_item");
  if (!item.enabled) return false;
  appkit::Object* receiver = appkit::menu_item_receiver(item);
  if (receiver == nullptr || !appkit::responds_to(*receiver, item.action)) return false;
  appkit::Message m;
  m.text = item.action;
  m.object = &item;
  appkit::msg_send(*receiver, "performSelector:withObject:", m);
  return true;
}

void collect_menu_items(appkit::Menu* menu, const std::string& prefix, int depth,
                        std::vector<MenuEntry>& list) {
  if (menu == nullptr || depth >= kMenuWalkDepth || list.size() > kMenuWalkEntries) return;
  refresh(*menu);
  int64_t n = std::min(std::max<int64_t>(menu->number_of_items(), 0), kMenuWalkItems);
  for (int64_t i = 0; i < n; ++i) {
    appkit::MenuItem* item = menu->item_at_index(i);
    if (item == nullptr) continue;
    std::string title = nsstring_to_string(item->title).value_or("");
    std::string path = prefix.empty() ? title : prefix + std::string(kMenuPathSeparator) + title;
    // Held while it is walked: its delegate may take the item that opens it out of this menu.
    if (std::shared_ptr<appkit::Menu> submenu = item->submenu)
      collect_menu_items(submenu.get(), path, depth + 1, list);
    else if (!title.empty())
      list.push_back(MenuEntry{
          std::move(path), std::static_pointer_cast<appkit::MenuItem>(item->shared_from_this())});
  }
}

std::vector<MenuEntry> collect_main_menu_items() {
  std::vector<MenuEntry> list;
  std::shared_ptr<appkit::Menu> bar = appkit::app().main_menu;  // a delegate may replace it
  collect_menu_items(bar.get(), "", 0, list);
  return list;
}

appkit::MenuItem* find_menu_item_by_prefix(appkit::Menu* menu, std::string_view prefix) {
  if (menu == nullptr) return nullptr;
  refresh(*menu);
  int64_t n = std::min(menu->number_of_items(), kMenuPrefixItems);
  for (int64_t i = 0; i < n; ++i) {
    appkit::MenuItem* item = menu->item_at_index(i);
    if (item != nullptr && item->title && item->title->starts_with(prefix)) return item;
  }
  return nullptr;
}

}  // namespace quenlo
