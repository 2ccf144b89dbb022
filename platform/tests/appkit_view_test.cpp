#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/view.h"

namespace quenlo::appkit {
namespace {

// A registered view class whose isFlipped answers `flipped` and whose hitTest: can be nil.
std::shared_ptr<Class> view_class(const std::string& name, bool flipped, bool transparent = false) {
  auto cls = objc_allocate_class_pair(objc_get_class("NSView"), name);
  class_add_method(*cls, "isFlipped", [flipped](Object&, const Message&) {
    return Reply{flipped, nullptr};
  });
  if (transparent)
    class_add_method(*cls, "hitTest:", [](Object&, const Message&) { return Reply{}; });
  objc_register_class_pair(cls);
  return cls;
}

class ViewTree : public ::testing::Test {
 protected:
  void SetUp() override {
    plain = objc_get_class("NSView");
    flipped = objc_get_class("TestFlippedView") ? objc_get_class("TestFlippedView")
                                                : view_class("TestFlippedView", true);
    glass = objc_get_class("TestGlassView") ? objc_get_class("TestGlassView")
                                            : view_class("TestGlassView", true, true);
  }
  std::shared_ptr<Class> plain, flipped, glass;
};

TEST_F(ViewTree, ConvertsWindowPointsThroughFlippedAndUnflippedViews) {
  // A 400 x 300 unflipped root with a flipped child at (50, 40) of 200 x 100.
  auto root = make_view(plain, make_rect(0, 0, 400, 300));
  auto child = make_view(flipped, make_rect(50, 40, 200, 100));
  root->add_subview(child);
  // Window point (60, 130): 10 right of the child's left edge, 10 below its top (top y = 140).
  EXPECT_EQ(child->convert_from_window({60, 130}), (Point{10, 10}));
  EXPECT_EQ(child->convert_to_window({10, 10}), (Point{60, 130}));
  // An unflipped grandchild inside the flipped child at (20, 30) of 50 x 40 (y measured down).
  auto grand = make_view(plain, make_rect(20, 30, 50, 40));
  child->add_subview(grand);
  // Its bottom-left corner is 70 below the child's top: window y = 140 - 70 = 70.
  EXPECT_EQ(grand->convert_to_window({0, 0}), (Point{70, 70}));
  EXPECT_EQ(grand->convert_from_window({75, 75}), (Point{5, 5}));
}

TEST_F(ViewTree, HitTestFindsTheFrontmostDeepestViewAndSkipsViewsThatAnswerNil) {
  auto root = make_view(plain, make_rect(0, 0, 400, 300));
  auto back = make_view(flipped, make_rect(0, 0, 400, 300));
  auto cover = make_view(glass, make_rect(0, 0, 400, 300));
  root->add_subview(back);
  back->add_subview(cover);
  EXPECT_EQ(root->hit_test({10, 10}), back.get());  // the glass view lets it fall through
  auto button = make_view(plain, make_rect(10, 10, 20, 20));
  back->add_subview(button);  // in front of the glass
  // (15, 15) in the flipped parent is window y = 300 - 15 = 285.
  EXPECT_EQ(root->hit_test({15, 285}), button.get());
  EXPECT_EQ(root->hit_test({500, 10}), nullptr);
  EXPECT_EQ(describe_view_tree(*root),
            "NSView\n  TestFlippedView\n    TestGlassView\n    NSView\n");
}

TEST_F(ViewTree, MovingAViewKeepsItAliveAndUpdatesItsWindow) {
  app().reset();
  auto window = app().make_window(make_rect(0, 0, 300, 200), "W");
  window->set_content_view(make_view(plain, make_rect(0, 0, 1, 1)));
  EXPECT_EQ(window->content_view()->frame(), make_rect(0, 0, 300, 200));
  auto a = make_view(plain, make_rect(0, 0, 10, 10));
  window->content_view()->add_subview(a);
  EXPECT_EQ(a->window(), window.get());
  auto b = make_view(plain, make_rect(0, 0, 10, 10));
  std::weak_ptr<View> watch = a;
  b->add_subview(std::move(a));
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(watch.lock()->superview(), b.get());
  EXPECT_EQ(watch.lock()->window(), nullptr);
  EXPECT_TRUE(window->content_view()->subviews().empty());
  app().reset();
}

// A registered NSView subclass without methods of its own (tests add them, and clear them when
// done, since the lambdas they add hold the test's locals).
std::shared_ptr<Class> empty_view_class(const std::string& name) {
  auto cls = objc_get_class(name);
  if (!cls) {
    cls = objc_allocate_class_pair(objc_get_class("NSView"), name);
    objc_register_class_pair(cls);
  }
  cls->methods.clear();
  return cls;
}

// A text input client that records what the key bindings send it.
TEST(KeyBindings, TypedTextGoesToInsertTextOtherKeysAreCommandsAndTheInputMethodComesFirst) {
  app().reset();
  std::vector<std::string> calls;
  auto cls = empty_view_class("TestTextClient");
  class_add_method(*cls, "insertText:replacementRange:", [&calls](Object&, const Message& m) {
    calls.push_back("insert " + m.text + (m.range.location == kNSNotFound ? " nowhere" : ""));
    return Reply{};
  });
  class_add_method(*cls, "doCommandBySelector:", [&calls](Object&, const Message& m) {
    calls.push_back("command " + m.text);
    return Reply{};
  });
  auto view = make_view(cls, make_rect(0, 0, 10, 10));
  auto interpret = [&](std::string chars, uint64_t flags) {
    Event e;
    e.type = EventType::KeyDown;
    e.characters = std::move(chars);
    e.modifier_flags = flags;
    Message m;
    m.event = &e;
    msg_send(*view, "interpretKeyEvents:", m);
  };
  interpret("é", 0);
  interpret("\r", 0);
  interpret("\xEF\x9C\x80", 0);  // the up arrow's private-use character
  interpret("c", kControlFlag);
  app().input_method = [&calls](Object&, const Event& e) {
    calls.push_back("input method " + e.characters);
    return e.characters == "k";
  };
  interpret("k", 0);
  interpret("a", 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"insert é nowhere", "command noop:", "command noop:",
                                             "command noop:", "input method k", "input method a",
                                             "insert a nowhere"}));
  // Every view answers the one input context, which counts its activations.
  Object* context = msg_send(*view, "inputContext").object;
  ASSERT_EQ(context, &app().text_input_context());
  msg_send(*context, "activate");
  EXPECT_EQ(app().input_context_activations(), 1u);
  app().reset();
  EXPECT_EQ(app().input_context_activations(), 0u);
  EXPECT_FALSE(app().input_method);
  cls->methods.clear();
}

TEST(KeyBindings, ACommandKeyIsOfferedToTheViewsAsAKeyEquivalentBeforeKeyDown) {
  app().reset();
  std::vector<std::string> calls;
  auto cls = empty_view_class("TestEquivalentView");
  class_add_method(*cls, "performKeyEquivalent:", [&calls](Object&, const Message& m) {
    calls.push_back("equivalent " + m.event->characters);
    return Reply{m.event->characters == "v", nullptr};
  });
  class_add_method(*cls, "keyDown:", [&calls](Object&, const Message& m) {
    calls.push_back("keyDown " + m.event->characters);
    return Reply{};
  });
  class_add_method(*cls, "acceptsFirstResponder", [](Object&, const Message&) {
    return Reply{true, nullptr};
  });
  auto window = app().make_window(make_rect(0, 0, 100, 100), "W");
  window->set_content_view(make_view(objc_get_class("NSView"), make_rect(0, 0, 100, 100)));
  auto view = make_view(cls, make_rect(0, 0, 10, 10));
  window->content_view()->add_subview(view);
  window->make_first_responder(view.get());
  for (auto [chars, flags] :
       {std::pair{"v", kCommandFlag}, std::pair{"q", kCommandFlag}, std::pair{"v", uint64_t{0}}}) {
    Event e;
    e.type = EventType::KeyDown;
    e.characters = chars;
    e.modifier_flags = flags;
    window->send_event(e);
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{"equivalent v", "equivalent q", "keyDown q", "keyDown v"}));
  cls->methods.clear();
  app().reset();
}

}  // namespace
}  // namespace quenlo::appkit
