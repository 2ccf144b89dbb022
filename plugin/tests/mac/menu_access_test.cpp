/*
 * Exercises the menu walk that turns the main menu into a list of command paths, the pressing of a
 * listed command, and the lookup of an item by the start of its title. Each test builds its menus
 * in the process-wide simulated application, which the fixture resets before and after, so tests
 * don't see each other's menus. Commands point at a recording target, and menu delegates stand in
 * for a host that fills or changes its menus while they are being read. A test reads the result as
 * paths, as item pointers or as calls the target received.
 */
#include "mac/menu_access.h"

#include <gtest/gtest.h>

#include "appkit/application.h"
#include "test_objects.h"

namespace quenlo {
namespace {

using appkit::app;
using appkit::make_menu;
using appkit::make_menu_item;
using appkit::make_submenu_item;
using test::ActionTarget;
using test::unique_class;

// The expected paths are built from this separator, so it has to match, spaces included, the one
// the walk puts between titles.
const std::string kSep = " › ";

// The fixture's menus hang off the application's main menu. `paths()` keeps only the text of each
// entry; tests that need the items themselves call `collect_main_menu_items()` directly.
struct MenuAccess : ::testing::Test {
  void SetUp() override {
    app().reset();
    // The reset comes first, and the empty menu set here is what lets `bar()` dereference the main
    // menu without a check.
    app().main_menu = make_menu(std::string());
  }
  void TearDown() override { app().reset(); }
  // Looks the menu up on each call, so after a test replaces the main menu, this gives the new
  // one.
  appkit::Menu& bar() { return *app().main_menu; }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (auto& e : collect_main_menu_items()) out.push_back(e.path);
    return out;
  }
  // A submenu titled `title` in `parent`, with `count` commands named "{prefix}{i}".
  appkit::Menu& add(appkit::Menu& parent, std::optional<std::string> title, int count = 0,
                    const std::string& prefix = "Item ") {
    // The same title goes to the menu and to the item that opens it. The caller gets a plain
    // reference, which is good only while something still holds the menu, normally the parent's
    // item.
    auto menu = make_menu(title);
    for (int i = 0; i < count; ++i)
      menu->add_item(make_menu_item(prefix + std::to_string(i), "noop:", target.object));
    parent.add_item(make_submenu_item(title, menu));
    return *menu;
  }
  // It takes just these two actions. Tests use others, such as "missing:" and "play:", for a
  // command that nobody carries out.
  ActionTarget target{unique_class("MenuAccessTarget"), {"noop:", "stop:"}};
};

TEST_F(MenuAccess, TheWalkListsCommandsWithTheirPathsAndSkipsWhatHasNoTitle) {
  auto& file = add(bar(), "File", 1);
  file.add_item(appkit::separator_item());
  file.add_item(make_menu_item(std::nullopt, "noop:", target.object));  // nil title: empty
  file.add_item(make_menu_item("Bad \xFF title", "noop:", target.object));
  auto& untitled = add(file, "", 1, "Hidden ");
  (void)untitled;
  // Four things are left out or altered here: the separator and the command with a nil title give
  // no entry, the invalid byte becomes U+FFFD, and the submenu with an empty title is still
  // entered. Its empty title stays in the path, which is why two separators stand side by side
  // before "Hidden 0".
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"File" + kSep + "Item 0", "File" + kSep + "Bad \uFFFD title",
                                      "File" + kSep + kSep + "Hidden 0"}));
  // A nil menu gives nothing.
  std::vector<MenuEntry> list;
  collect_menu_items(nullptr, "", 0, list);
  EXPECT_TRUE(list.empty());
}

// Each case gives the number of entries and the last path, so a walk that stops at the right count
// but in the wrong place fails too.
TEST_F(MenuAccess, TheWalkKeepsToItsLimits) {
  struct Case {
    const char* name;
    std::function<void(MenuAccess&)> build;
    size_t entries;
    std::string last;
  };
  std::vector<Case> cases = {
      {"300 items a menu", [](MenuAccess& t) { t.add(t.bar(), "Big", 350); }, 300,
       "Big" + kSep + "Item 299"},
      {"depth 4 is the deepest entered",
       [](MenuAccess& t) {
         // Menu L0 holds cmd1_0, L1 holds cmd2_0 and so on, each followed by the next submenu.
         // With the bar at depth 0, L3 is at depth 4 and is the last one entered, so four commands
         // are listed and cmd5_0 in L4 is not.
         appkit::Menu* m = &t.bar();
         for (int depth = 0; depth < 6; ++depth)
           m = &t.add(*m, "L" + std::to_string(depth), 1, "cmd" + std::to_string(depth + 1) + "_");
       },
       4, "L0" + kSep + "L1" + kSep + "L2" + kSep + "L3" + kSep + "cmd4_0"},
      {"a menu is entered while the list holds at most 4000",
       [](MenuAccess& t) {
         // The limit is tested on entering a menu, not per item. After M0 to M12 the list holds 13
         // × 300 = 3900, so M13 is entered and read in full, giving 4200; M14 then finds more than
         // 4000 and is skipped.
         for (int i = 0; i < 16; ++i) t.add(t.bar(), "M" + std::to_string(i), 300);
       },
       4200, "M13" + kSep + "Item 299"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bar for each case, or the menus of the case before would be counted as well.
    app().main_menu = make_menu(std::string());
    c.build(*this);
    auto found = paths();
    EXPECT_EQ(found.size(), c.entries);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), c.last);
  }
}

TEST_F(MenuAccess, ADelegateFillsItsMenuBeforeTheWalkAndItemsAreValidated) {
  ActionTarget delegate(unique_class("MenuAccessDelegate"), {});
  auto& transport = add(bar(), "Transport");
  transport.delegate = delegate.object;
  int asked = 0;
  delegate.on_menu_needs_update = [&](appkit::Menu& m) {
    ++asked;
    // Filling only an empty menu keeps a repeated request from adding the commands twice; `asked`
    // shows separately that one walk asks once.
    if (m.number_of_items() == 0) {
      m.add_item(make_menu_item("Stop", "stop:", target.object));
      m.add_item(make_menu_item("Gone", "missing:", target.object));
    }
  };
  auto entries = collect_main_menu_items();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "Transport" + kSep + "Stop");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(entries[0].item->enabled);
  // A disabled command is still listed: validation changes the item's state, not whether it has an
  // entry.
  EXPECT_FALSE(entries[1].item->enabled);  // nobody takes its action
}

// The host's delegates change menus while the walk is inside them: a menu taken out of the menu
// bar is still walked to its end, and what was listed stays usable.
TEST_F(MenuAccess, AWalkSurvivesDelegatesThatTakeMenusApart) {
  struct Case {
    const char* name;
    // What the delegate of "Inner" does when it is first asked.
    std::function<void(MenuAccess&, appkit::Menu& outer)> change;
    std::vector<std::string> paths;
  };
  // The last two cases differ in what happens to the bar the walk started on. Emptied, it has no
  // further items, so "Later" is never reached; replaced, the old bar still has its items and the
  // walk goes on through it to "Later".
  const std::vector<Case> cases = {
      {"the menu that opened it is emptied",
       [](MenuAccess&, appkit::Menu& outer) { outer.remove_all_items(); },
       {"Outer" + kSep + "First0", "Outer" + kSep + "Inner" + kSep + "Stop0",
        "Later" + kSep + "Go0"}},
      {"the menu bar is emptied",
       [](MenuAccess& t, appkit::Menu&) { t.bar().remove_all_items(); },
       {"Outer" + kSep + "First0", "Outer" + kSep + "Inner" + kSep + "Stop0"}},
      {"the menu bar is replaced",
       [](MenuAccess&, appkit::Menu&) { app().main_menu = make_menu(std::string()); },
       {"Outer" + kSep + "First0", "Outer" + kSep + "Inner" + kSep + "Stop0",
        "Later" + kSep + "Go0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().main_menu = make_menu(std::string());
    ActionTarget delegate(unique_class("MenuAccessBreaker"), {});
    appkit::Menu& outer = add(bar(), "Outer", 1, "First");
    add(outer, "Inner", 1, "Stop").delegate = delegate.object;
    add(bar(), "Later", 1, "Go");
    bool changed = false;
    delegate.on_menu_needs_update = [&](appkit::Menu&) {
      // `std::exchange` returns the old value, so the change runs on the first request only. A
      // second run could use `outer` after the change has dropped it.
      if (!std::exchange(changed, true)) c.change(*this, outer);
    };
    auto entries = collect_main_menu_items();
    EXPECT_TRUE(changed);
    std::vector<std::string> found;
    for (auto& e : entries) found.push_back(e.path);
    EXPECT_EQ(found, c.paths);
    // The first entry's menu was emptied or dropped, and its item can still be pressed.
    target.calls.clear();
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(press_menu_item(*entries[0].item));
    EXPECT_EQ(target.calls.size(), 1u);
  }
}

TEST_F(MenuAccess, PressingSendsTheActionOnlyWhenEnabledAndSomeoneTakesIt) {
  ActionTarget delegate(unique_class("MenuAccessChain"), {"stop:"});
  struct Case {
    const char* name;
    bool enabled;
    bool explicit_target;
    bool chain;
    std::string action;
    bool pressed;
  };
  // With no explicit target, the application's delegate is the one receiver the chain can offer
  // here. The "disabled" row has a target that takes the action, so the flag alone must stop it;
  // the "play:" row is enabled, so the flag alone must not be enough.
  for (const Case& c : std::vector<Case>{
           {"its target", true, true, false, "stop:", true},
           {"disabled", false, true, false, "stop:", false},
           {"the responder chain", true, false, true, "stop:", true},
           {"nobody in the chain", true, false, false, "stop:", false},
           {"a target that does not take it", true, true, false, "play:", false},
           {"no action", true, true, false, "", false},
       }) {
    SCOPED_TRACE(c.name);
    target.calls.clear();
    delegate.calls.clear();
    app().delegate = c.chain ? delegate.object : nullptr;
    auto item = make_menu_item("Stop", c.action, c.explicit_target ? target.object : nullptr);
    item->enabled = c.enabled;
    EXPECT_EQ(press_menu_item(*item), c.pressed);
    // `calls` is the list of the receiver the case expects, and the other list is checked to be
    // empty at the end, so an action sent to the wrong object or to both is caught.
    auto& calls = c.chain ? delegate.calls : target.calls;
    ASSERT_EQ(calls.size(), c.pressed ? 1u : 0u);
    if (c.pressed) {
      EXPECT_EQ(calls[0].sender, item.get());
    }
    EXPECT_TRUE((c.chain ? target.calls : delegate.calls).empty());
  }
}

TEST_F(MenuAccess, FindingByPrefixIsByteForByteAmongTheFirst200) {
  auto& file = add(bar(), "File");
  file.add_item(make_menu_item(std::nullopt, "noop:", target.object));
  // The item with the nil title counts towards the 200 although it can't match: 1 + 199 fillers
  // use up the limit, which puts "Late" just past it.
  for (int i = 0; i < 199; ++i) file.add_item(make_menu_item("Filler", "noop:", target.object));
  file.add_item(make_menu_item("Late", "noop:", target.object));  // the 201st
  auto& exports = add(file, "Export");
  exports.add_item(make_menu_item("DAWproject…", "noop:", target.object));

  EXPECT_EQ(find_menu_item_by_prefix(&bar(), "File"), bar().item_at_index(0));
  EXPECT_EQ(find_menu_item_by_prefix(&bar(), "Fi"), bar().item_at_index(0));
  EXPECT_EQ(find_menu_item_by_prefix(&bar(), "file"), nullptr);
  EXPECT_EQ(find_menu_item_by_prefix(&bar(), "File "), nullptr);
  EXPECT_EQ(find_menu_item_by_prefix(&file, "Late"), nullptr);
  EXPECT_EQ(find_menu_item_by_prefix(&file, "Export"), nullptr);  // the 202nd
  EXPECT_EQ(find_menu_item_by_prefix(&exports, "DAWproject")->title, "DAWproject…");
  EXPECT_EQ(find_menu_item_by_prefix(nullptr, "File"), nullptr);

  // The delegate fills the menu before the search.
  ActionTarget delegate(unique_class("MenuAccessFill"), {});
  auto& late = add(bar(), "Late");
  late.delegate = delegate.object;
  delegate.on_menu_needs_update = [&](appkit::Menu& m) {
    if (m.number_of_items() == 0) m.add_item(make_menu_item("Stop", "stop:", target.object));
  };
  // The menu was empty until now, so a match proves that the search itself asks the delegate
  // before it looks.
  EXPECT_NE(find_menu_item_by_prefix(&late, "Stop"), nullptr);
}

}  // namespace
}  // namespace quenlo
