/*
 * Checks which object receives a menu action and how that decides whether an item is enabled. An
 * item with a target asks that object alone; one without a target searches from the key window's
 * first responder up through the superviews to the application's delegate. Menu updates then let
 * the receiver veto the item through validateMenuItem:. Handler builds throwaway runtime classes
 * to play the receivers. The fixture resets the application around each test because windows and
 * the delegate are shared state.
 */
#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/foundation.h"
#include "appkit/menu.h"

namespace quenlo::appkit {
namespace {

// A class whose objects take the actions named at construction and answer validateMenuItem:
// with `valid` (unless `validates` is off, when they have no such method).
struct Handler {
  std::shared_ptr<Class> cls;
  std::shared_ptr<Object> object;
  std::vector<std::string> calls;
  // Read when validateMenuItem: arrives, so a test can flip it between two updates.
  bool valid = true;

  // The added methods capture this, so a Handler must not be copied or moved while its object can
  // still get messages.
  Handler(const std::string& name, std::vector<std::string> actions, bool validates = true) {
    cls = objc_allocate_class_pair(objc_get_class("NSObject"), name);
    for (auto& a : actions)
      class_add_method(*cls, a, [this, a](Object&, const Message& m) {
        // Records the sender's class if there is one: "stop:" alone, or "stop: from NSMenuItem".
        calls.push_back(a + (m.object != nullptr ? " from " + m.object->class_name() : ""));
        return Reply{};
      });
    // Leaving the method out differs from answering no: a receiver that cannot validate leaves its
    // items enabled.
    if (validates)
      class_add_method(*cls, "validateMenuItem:", [this](Object&, const Message&) {
        return Reply{valid, nullptr};
      });
    objc_register_class_pair(cls);
    object = std::make_shared<Object>(cls);
  }
  ~Handler() { objc_dispose_class_pair(cls); }
};

struct Menus : ::testing::Test {
  void SetUp() override { app().reset(); }
  void TearDown() override { app().reset(); }
};

TEST_F(Menus, UpdateEnablesItemsByTheirReceiverAndItsValidation) {
  Handler validating("MenuTest_Validating", {"stop:"});
  Handler plain("MenuTest_Plain", {"play:"}, false);
  Handler delegate("MenuTest_Delegate", {"locate:"}, false);
  app().delegate = delegate.object;

  auto menu = make_menu("Transport");
  // add_item returns a reference to the item the menu now holds, so these references stay good
  // while the menu keeps its items.
  auto& stop = menu->add_item(make_menu_item("Stop", "stop:", validating.object));
  auto& play = menu->add_item(make_menu_item("Play", "play:", plain.object));
  // It has no target, and no window is key, so the search ends at the delegate, which takes
  // locate:.
  auto& locate = menu->add_item(make_menu_item("Locate", "locate:"));  // through the chain
  auto& orphan = menu->add_item(make_menu_item("Nobody", "nobody:"));
  auto& wrong = menu->add_item(make_menu_item("Wrong", "play:", validating.object));
  auto& bare = menu->add_item(make_menu_item("Bare"));
  // Opening a submenu needs no receiver, so this item stays enabled though no handler here stands
  // behind it.
  auto& parent = menu->add_item(make_submenu_item("More", make_menu("More")));
  auto& line = menu->add_item(separator_item());

  validating.valid = false;
  menu->update();
  EXPECT_FALSE(stop.enabled);
  EXPECT_TRUE(play.enabled);
  EXPECT_TRUE(locate.enabled);
  EXPECT_FALSE(orphan.enabled);
  EXPECT_FALSE(wrong.enabled);  // its target does not take the action
  EXPECT_FALSE(bare.enabled);
  EXPECT_TRUE(parent.enabled);
  EXPECT_FALSE(line.enabled);
  EXPECT_TRUE(line.is_separator());
  EXPECT_EQ(line.title, "");

  validating.valid = true;
  menu->update();
  EXPECT_TRUE(stop.enabled);

  // Without automatic enabling the items keep what was set.
  menu->autoenables_items = false;
  // The validating handler still answers yes, so an update that ignored the switch would turn this
  // item back on.
  stop.enabled = false;
  menu->update();
  EXPECT_FALSE(stop.enabled);
}

TEST_F(Menus, ItemsAreReadByIndexAndKnowTheirMenu) {
  auto menu = make_menu(std::nullopt);
  EXPECT_EQ(menu->item_at_index(0), nullptr);
  auto kept = make_menu_item("A");  // outlives the menu's hold on it
  auto& a = menu->add_item(kept);
  menu->add_item(make_menu_item(std::nullopt));
  EXPECT_EQ(menu->number_of_items(), 2);
  EXPECT_EQ(menu->item_at_index(0), &a);
  EXPECT_EQ(a.menu(), menu.get());
  // A missing title stays nullopt and is not turned into "", the title a separator has.
  EXPECT_EQ(menu->item_at_index(1)->title, std::nullopt);
  // With two items the valid indexes are 0 and 1; past the end and below zero both answer null and
  // do not fail.
  EXPECT_EQ(menu->item_at_index(2), nullptr);
  EXPECT_EQ(menu->item_at_index(-1), nullptr);
  EXPECT_TRUE(is_kind_of(a, "NSMenuItem"));
  EXPECT_TRUE(is_kind_of(*menu, "NSMenu"));
  // Removal also clears the item's link back to the menu; reading a afterwards works because kept
  // still owns the item.
  menu->remove_all_items();
  EXPECT_EQ(a.menu(), nullptr);
  EXPECT_EQ(menu->number_of_items(), 0);
}

// The view tree is content view, then outer, then inner. Both outer and the delegate take copy:,
// so the answer shows which of them is reached first, while save: is known to the delegate alone.
TEST_F(Menus, TheResponderChainRunsFromTheKeyWindowsFirstResponderToTheDelegate) {
  Handler view_actions("MenuTest_ViewActions", {"copy:"});
  Handler delegate("MenuTest_ChainDelegate", {"copy:", "save:"});
  auto view_class = objc_allocate_class_pair(objc_get_class("NSView"), "MenuTest_CopyView");
  class_add_method(*view_class, "copy:", [](Object&, const Message&) { return Reply{}; });
  class_add_method(*view_class, "acceptsFirstResponder", [](Object&, const Message&) {
    return Reply{true, nullptr};
  });
  objc_register_class_pair(view_class);
  {
    // The inner scope makes the window and views go away before view_class is disposed of at the
    // end of the test.
    auto window = app().make_window(make_rect(0, 0, 100, 100), "Doc");
    window->set_content_view(make_view(objc_get_class("NSView"), make_rect(0, 0, 1, 1)));
    auto inner = make_view(objc_get_class("NSView"), make_rect(0, 0, 10, 10));
    auto outer = make_view(view_class, make_rect(0, 0, 50, 50));
    window->content_view()->add_subview(outer);
    outer->add_subview(inner);
    app().delegate = delegate.object;

    // No key window: the delegate.
    EXPECT_EQ(app().target_for_action("copy:", nullptr, nullptr), delegate.object.get());
    window->make_key_window();
    ASSERT_TRUE(window->make_first_responder(outer.get()));
    // The search starts at outer and stops at the first object that responds, so the delegate's
    // own copy: is not reached.
    EXPECT_EQ(app().target_for_action("copy:", nullptr, nullptr), outer.get());
    // Neither outer nor anything above it takes save:, so the search carries on to the delegate.
    EXPECT_EQ(app().target_for_action("save:", nullptr, nullptr), delegate.object.get());
    EXPECT_EQ(app().target_for_action("paste:", nullptr, nullptr), nullptr);
    EXPECT_EQ(app().target_for_action("", nullptr, nullptr), nullptr);
    // An explicit receiver is asked alone.
    EXPECT_EQ(app().target_for_action("copy:", view_actions.object.get(), nullptr),
              view_actions.object.get());
    // The delegate would take save:, but naming a receiver rules out falling back to the chain.
    EXPECT_EQ(app().target_for_action("save:", view_actions.object.get(), nullptr), nullptr);

    auto item = make_menu_item("Copy", "copy:");
    EXPECT_EQ(menu_item_receiver(*item), outer.get());
    item->target = view_actions.object;
    EXPECT_EQ(menu_item_receiver(*item), view_actions.object.get());
    // Drops the application's hold on the window while still inside the scope; otherwise the views
    // would outlive their class.
    app().reset();
  }
  objc_dispose_class_pair(view_class);
}

TEST_F(Menus, ATargetIsNotRetainedAndEveryObjectAnswersTheNSObjectMessages) {
  auto item = make_menu_item("Stop", "stop:");
  {
    Handler h("MenuTest_Gone", {"stop:"});
    item->target = h.object;
    EXPECT_TRUE(responds_to(*h.object, "stop:"));
    EXPECT_FALSE(responds_to(*h.object, "play:"));
    // performSelector:withObject: takes the selector to run from text and passes object on as the
    // sender, which is why the recorded call names NSMenuItem.
    Message m;
    m.text = "stop:";
    m.object = item.get();
    msg_send(*h.object, "performSelector:withObject:", m);
    EXPECT_EQ(h.calls, std::vector<std::string>{"stop: from NSMenuItem"});
    Message kind;
    kind.text = "NSObject";
    EXPECT_TRUE(msg_send(*h.object, "isKindOfClass:", kind).yes);
    kind.text = "NSMenuItem";
    EXPECT_FALSE(msg_send(*h.object, "isKindOfClass:", kind).yes);
  }
  // The item holds its target weakly, so the Handler's end empties it and no receiver remains to
  // be asked.
  EXPECT_EQ(item->target.lock(), nullptr);
  EXPECT_EQ(menu_item_receiver(*item), nullptr);
}

}  // namespace
}  // namespace quenlo::appkit
