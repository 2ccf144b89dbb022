/*
 * Checks how key events, modal sessions and window ordering behave in the AppKit layer. The
 * fixture's tests start from a reset application holding one window, whose content view records
 * the keys it gets. An event either waits in the queue until the run loop turns or is sent at
 * once; it then passes the local monitors and ends at the first responder of the key window. Time
 * is read from the run loop's own clock, so durations compare exactly. The two MainQueue tests use
 * a private RunLoop and leave the shared application alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "appkit/application.h"

namespace quenlo::appkit {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A view that writes the keys it receives into a list.
struct KeyView {
  std::shared_ptr<Class> cls;
  std::vector<std::string> keys;
  explicit KeyView(const std::string& name) {
    cls = objc_allocate_class_pair(objc_get_class("NSView"), name);
    // The methods capture this, so a KeyView must stay at one address and outlive the views of its
    // class. Capturing sel as a bare pointer is fine because it points to a string literal.
    for (const char* sel : {"keyDown:", "keyUp:"})
      class_add_method(*cls, sel, [this, sel](Object&, const Message& m) {
        // Selector, characters and window number join into one string: a press of "1" in window 5
        // is stored as "keyDown:1@5".
        keys.push_back(std::string(sel) + m.event->characters + "@" +
                       std::to_string(m.event->window_number));
        return Reply{};
      });
    // NSView answers no to this message, so without the override the view would not qualify as
    // first responder and no keys would reach it.
    class_add_method(*cls, "acceptsFirstResponder", [](Object&, const Message&) {
      return Reply{true, nullptr};
    });
    objc_register_class_pair(cls);
  }
  ~KeyView() { objc_dispose_class_pair(cls); }
};

struct Events : ::testing::Test {
  void SetUp() override {
    app().reset();
    window = app().make_window(make_rect(0, 0, 100, 100), "Project");
    // The 1 by 1 frame does not matter, since a content view is resized to fill its window.
    window->set_content_view(make_view(view.cls, make_rect(0, 0, 1, 1)));
    window->make_first_responder(window->content_view().get());
  }
  // Runs before the fixture's members are destroyed, so the window and its view are let go before
  // ~KeyView disposes of their class.
  void TearDown() override {
    window.reset();
    app().reset();
  }
  // key_event answers an empty optional for types other than key events, and the result is
  // dereferenced unchecked, so pass KeyDown or KeyUp here.
  Event key(EventType type, const std::string& chars) {
    return *key_event(type, {}, kNumericPadFlag, app().system_uptime(), window->number(), chars,
                      chars, false, 0x53);
  }
  // Class names must be unique while a class exists; adding the running test's name gives each
  // test a class of its own.
  KeyView view{"EventsTest_KeyView_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  // Declared after view, so it is also destroyed before view, whose class its content view uses.
  std::shared_ptr<Window> window;
};

TEST_F(Events, PostedEventsArriveInALaterTurnInQueueOrder) {
  window->make_key_window();
  app().post_event(key(EventType::KeyDown, "1"), false);
  app().post_event(key(EventType::KeyUp, "1"), false);
  app().post_event(key(EventType::KeyDown, "0"), true);  // jumps the queue
  EXPECT_TRUE(view.keys.empty());
  EXPECT_EQ(app().queued_events(), 3u);
  app().run_loop().run_due();
  std::string n = std::to_string(window->number());
  EXPECT_EQ(view.keys,
            (std::vector<std::string>{"keyDown:0@" + n, "keyDown:1@" + n, "keyUp:1@" + n}));
}

// A monitor sees an event before the window does: nullopt swallows it, and a returned event
// replaces it. So "drop" vanishes, "a" arrives as "a!", and "b", sent after the monitor is
// removed, arrives unchanged.
TEST_F(Events, KeysGoToTheKeyWindowAndMonitorsMayDropThem) {
  app().post_event(key(EventType::KeyDown, "1"), false);  // no key window: dropped
  app().run_loop().run_due();
  EXPECT_TRUE(view.keys.empty());

  window->make_key_window();
  std::vector<std::string> seen;
  uint64_t id = app().add_local_monitor([&](const Event& e) -> std::optional<Event> {
    seen.push_back(e.characters);
    if (e.characters == "drop") return std::nullopt;
    Event changed = e;
    changed.characters += "!";
    return changed;
  });
  app().send_event(key(EventType::KeyDown, "drop"));
  app().send_event(key(EventType::KeyDown, "a"));
  app().remove_local_monitor(id);
  app().send_event(key(EventType::KeyDown, "b"));
  EXPECT_EQ(seen, (std::vector<std::string>{"drop", "a"}));
  std::string n = std::to_string(window->number());
  EXPECT_EQ(view.keys, (std::vector<std::string>{"keyDown:a!@" + n, "keyDown:b@" + n}));
}

TEST_F(Events, AKeyEventNeedsAKeyTypeAndCharacters) {
  EXPECT_FALSE(key_event(EventType::LeftMouseDown, {}, 0, 0, 1, "a", "a", false, 0));
  EXPECT_FALSE(key_event(EventType::KeyDown, {}, 0, 0, 1, std::nullopt, "a", false, 0));
  auto e = key_event(EventType::KeyUp, {3, 4}, kNumericPadFlag, 12.5, 7, "\x03", "\x03", true, 76);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->modifier_flags, kNumericPadFlag);
  EXPECT_EQ(e->timestamp, 12.5);
  EXPECT_EQ(e->window_number, 7u);
  EXPECT_EQ(e->key_code, 76);
  EXPECT_TRUE(e->is_repeat);
  EXPECT_EQ(e->location_in_window, (Point{3, 4}));
}

TEST_F(Events, AModalWindowRunsTheLoopUntilStoppedOrUntilItsLimit) {
  auto dialog = app().make_window(make_rect(0, 0, 10, 10), "Export Options");
  MonoTime start = app().run_loop().now();
  // The modal call below spins this same run loop, which is how the task gets to run while the
  // dialog is up. Stopping at 2 s ends the session well before its 60 s limit.
  app().run_loop().after(seconds(2), [&] {
    EXPECT_EQ(app().modal_window(), dialog.get());
    EXPECT_TRUE(dialog->is_key());
    app().stop_modal(kModalResponseOK);
  });
  EXPECT_EQ(app().run_modal_for_window(dialog, seconds(60)), kModalResponseOK);
  EXPECT_EQ(app().run_loop().now() - start, seconds(2));
  EXPECT_EQ(app().modal_window(), nullptr);

  // Nobody stops it: the limit answers cancel.
  EXPECT_EQ(app().run_modal_for_window(dialog, seconds(5)), kModalResponseCancel);
  // Counted from the same start: 2 s for the stopped session plus the full 5 s limit of the
  // second.
  EXPECT_EQ(app().run_loop().now() - start, seconds(7));
}

TEST_F(Events, OrderingMessagesGoThroughOrderWindowRelativeTo) {
  auto cls = objc_get_class("NSWindow");
  Method* m = class_get_instance_method(*cls, "orderWindow:relativeTo:");
  ASSERT_NE(m, nullptr);
  std::vector<int64_t> modes;
  // The lambda reads old by reference when a message arrives, by which time the assignment has
  // completed. Calling old keeps the real ordering work going.
  Imp old = method_set_implementation(*m, [&](Object& self, const Message& msg) {
    modes.push_back(msg.number);
    return old(self, msg);
  });
  msg_send(*window, "orderOut:");
  EXPECT_FALSE(window->visible);
  EXPECT_FALSE(window->is_key());
  msg_send(*window, "makeKeyAndOrderFront:");
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->is_key());
  auto second = app().make_window(make_rect(0, 0, 1, 1), "Second");
  msg_send(*window, "orderFront:");
  EXPECT_EQ(app().windows().front().get(), window.get());
  // NSWindow is shared by the whole process and the lambda refers to locals of this test, so the
  // old implementation must go back before the test returns.
  method_set_implementation(*m, old);
  // Ordering out passes 0 and both ways of ordering front pass 1; creating the second window adds
  // no entry.
  EXPECT_EQ(modes, (std::vector<int64_t>{0, 1, 1}));
  EXPECT_EQ(app().window_with_number(second->number()), second.get());
  EXPECT_EQ(app().window_with_number(9999), nullptr);
}

// The worker merely queues; the 200 tasks run on this thread inside run_for, so the loop below
// ends once they have all been counted.
TEST(MainQueue, TasksMayBeQueuedFromOtherThreads) {
  RunLoop loop;
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) loop.async([&] { ++ran; });
  });
  while (ran < 200) loop.run_for(milliseconds(1));
  worker.join();
  EXPECT_EQ(loop.pending_tasks(), 0u);
}

TEST(MainQueue, BlockingTheMainThreadMovesTimeButRunsNothing) {
  RunLoop loop;
  int ran = 0;
  loop.after(milliseconds(10), [&] { ++ran; });
  MonoTime start = loop.now();
  loop.block_for(seconds(1));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(loop.now() - start, seconds(1));
  loop.run_due();  // overdue now
  EXPECT_EQ(ran, 1);
  // The condition already holds, so run_until returns without using any of its 5 s, and the next
  // check still finds 1 s elapsed.
  EXPECT_TRUE(loop.run_until([&] { return ran == 1; }, seconds(5)));
  EXPECT_EQ(loop.now() - start, seconds(1));
}

}  // namespace
}  // namespace quenlo::appkit
