#pragma once
// The host's menu bar from inside its process: every reachable command with its path of titles,
// one item of a menu by the beginning of its title, and pressing an item as AppKit does when the
// user chooses it. Main thread only; a list is used within the main-thread turn that built it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/menu.h"

namespace quenlo {

// Joins the titles of a menu path: a blank, U+203A, a blank.
inline constexpr std::string_view kMenuPathSeparator = " \u203A ";

// The walk's bounds: menus below depth 4 are not entered (the menu bar is depth 0), at most the
// first 300 items of a menu are read, and a menu is entered only while the list holds at most
// 4000 entries. The prefix search reads at most 200 items.
inline constexpr int kMenuWalkDepth = 5;
inline constexpr int64_t kMenuWalkItems = 300;
inline constexpr size_t kMenuWalkEntries = 4000;
inline constexpr int64_t kMenuPrefixItems = 200;

struct MenuEntry {
  std::string path;
  // Held: a delegate asked later in the same walk may take the item out of its menu.
  std::shared_ptr<appkit::MenuItem> item;
};

// True when the item's action was sent to a receiver that takes it.
bool press_menu_item(appkit::MenuItem& item);
// Appends the commands of `menu` and its submenus; the top-level call passes the main menu, an
// empty prefix, depth 0 and an empty list.
void collect_menu_items(appkit::Menu* menu, const std::string& prefix, int depth,
                        std::vector<MenuEntry>& list);
// The walk from the application's main menu.
std::vector<MenuEntry> collect_main_menu_items();
// The first item whose title begins with `prefix`, byte for byte; none for a nil menu.
appkit::MenuItem* find_menu_item_by_prefix(appkit::Menu* menu, std::string_view prefix);

}  // namespace quenlo
