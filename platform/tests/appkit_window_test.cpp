/*
 * Drives the application and window model through key status, mouse and key routing, notifications
 * and window order, with no real screen. A class registered at run time gives the fixture a view
 * whose methods write down what they receive, so a test sends events to the window and compares
 * the recorded lines. The application object is one shared instance, so tests reset it before use,
 * and the fixture resets it again afterwards.
 */
#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/window.h"

namespace quenlo::appkit {
namespace {

// Records the selectors its views receive; answers acceptsFirstMouse: and acceptsFirstResponder
// as configured.
struct Recorder {
  std::vector<std::string> calls;
  bool first_mouse = false;
  std::shared_ptr<Class> cls;

  // Builds a subclass of NSView under the given name. The methods capture this recorder's address,
  // so it must stay in place and outlive the views made from its class.
  explicit Recorder(const std::string& name) {
    cls = objc_allocate_class_pair(objc_get_class("NSView"), name);
    for (const char* sel :
         {"mouseDown:", "mouseUp:", "mouseDragged:", "mouseMoved:", "keyDown:", "flagsChanged:",
          "scrollWheel:", "handleNotification:", "becomeFirstResponder", "resignFirstResponder"})
      class_add_method(*cls, sel, [this, sel](Object&, const Message& m) {
        // A line is the selector, then the event's characters, then a space and the message text:
        // a press of "a" gives "keyDown:a".
        std::string line = sel;
        if (m.event != nullptr && !m.event->characters.empty()) line += m.event->characters;
        if (!m.text.empty()) line += " " + m.text;
        calls.push_back(line);
        // The true reply also answers becomeFirstResponder, which lets make_first_responder
        // succeed in the key test.
        return Reply{true, nullptr};
      });
    class_add_method(*cls, "acceptsFirstMouse:", [this](Object&, const Message&) {
      return Reply{first_mouse, nullptr};
    });
    class_add_method(*cls, "acceptsFirstResponder", [](Object&, const Message&) {
      return Reply{true, nullptr};
    });
    objc_register_class_pair(cls);
  }
  ~Recorder() { objc_dispose_class_pair(cls); }
};

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Windows, observers and the cursor count live in the shared application, so leftovers of an
    // earlier test would show up here.
    app().reset();
    window = app().make_window(make_rect(100, 100, 300, 200), "Plug-in");
    window->set_content_view(make_view(objc_get_class("NSView"), make_rect(0, 0, 1, 1)));
    // The recorder view covers the whole 300 by 200 window, so a point such as (10, 10) hits it
    // and (500, 500) misses it.
    view = make_view(rec.cls, make_rect(0, 0, 300, 200));
    window->content_view()->add_subview(view);
  }
  void TearDown() override {
    // Views go before the fixture's members are destroyed, because the recorder disposes of their
    // class in its destructor.
    view.reset();
    window.reset();
    app().reset();
  }
  Event mouse(EventType type, double x, double y) {
    Event e;
    e.type = type;
    e.location_in_window = {x, y};
    return e;
  }
  // The test's name is part of the class name, so two tests never register the same one.
  Recorder rec{"TestRecorderView_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  std::shared_ptr<Window> window;
  std::shared_ptr<View> view;
};

TEST_F(WindowEvents, AFirstClickInAWindowThatIsNotKeyOnlyActivatesUnlessTheViewAcceptsIt) {
  window->send_event(mouse(EventType::LeftMouseDown, 10, 10));
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(window->is_key());
  // Takes key status away again, so the second press also meets a window that isn't key.
  app().set_key_window(nullptr);
  rec.first_mouse = true;
  window->send_event(mouse(EventType::LeftMouseDown, 10, 10));
  EXPECT_EQ(rec.calls, std::vector<std::string>{"mouseDown:"});
  EXPECT_FALSE(window->is_key());  // the view decides about key status
}

TEST_F(WindowEvents, DragsAndTheReleaseGoToTheViewThatTookThePress) {
  window->make_key_window();
  window->send_event(mouse(EventType::LeftMouseDown, 10, 10));
  window->send_event(mouse(EventType::LeftMouseDragged, 500, 500));  // far outside
  window->send_event(mouse(EventType::LeftMouseUp, 500, 500));
  // The first release ended the capture, so this one is routed by position. The expected list
  // therefore holds a single mouseUp:.
  window->send_event(mouse(EventType::LeftMouseUp, 500, 500));  // no press: nobody under it
  window->send_event(mouse(EventType::MouseMoved, 20, 20));
  EXPECT_EQ(rec.calls,
            (std::vector<std::string>{"mouseDown:", "mouseDragged:", "mouseUp:", "mouseMoved:"}));
}

TEST_F(WindowEvents, KeysGoToTheFirstResponderOnly) {
  Event key;
  key.type = EventType::KeyDown;
  key.characters = "a";
  // With no first responder yet, the key press reaches no view, although the recorder view fills
  // the window.
  window->send_event(key);
  EXPECT_TRUE(rec.calls.empty());
  ASSERT_TRUE(window->make_first_responder(view.get()));
  window->send_event(key);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"becomeFirstResponder", "keyDown:a"}));
  // A view that leaves the window stops being its first responder.
  view->remove_from_superview();
  EXPECT_EQ(window->first_responder(), nullptr);
}

TEST_F(WindowEvents, KeyChangesAreNotifiedToObserversOfThatWindow) {
  auto other = app().make_window(make_rect(0, 0, 50, 50), "Other");
  app().notifications().add_observer(view, "handleNotification:", kWindowDidBecomeKeyNotification,
                                     window.get());
  app().notifications().add_observer(view, "handleNotification:", kWindowDidResignKeyNotification,
                                     window.get());
  // This press of key status is posted for the other window, so the filter on the observed window
  // keeps it out of the record.
  other->make_key_window();  // not the observed window
  window->make_key_window();
  // Taking key status away from the observed window gives the second line, the resign
  // notification.
  other->make_key_window();
  EXPECT_EQ(rec.calls,
            (std::vector<std::string>{"handleNotification: NSWindowDidBecomeKeyNotification",
                                      "handleNotification: NSWindowDidResignKeyNotification"}));
  EXPECT_EQ(app().main_window(), other.get());
  EXPECT_EQ(app().notifications().observer_count(), 2u);
  // One call removes both registrations of the view, so the count goes from 2 to 0.
  app().notifications().remove_observer(view.get());
  EXPECT_EQ(app().notifications().observer_count(), 0u);
}

TEST_F(WindowEvents, ObserversThatWentAreDroppedAndTheWindowListKeepsItsOrder) {
  app().notifications().add_observer(view, "handleNotification:", kWindowDidBecomeKeyNotification,
                                     nullptr);
  view->remove_from_superview();
  // The superview's reference went in the step before, so this drops the last one. Registration
  // alone must not keep an observer alive, and no remove_observer call is needed.
  view.reset();
  EXPECT_EQ(app().notifications().observer_count(), 0u);
  window->make_key_window();  // no observer left to call
  auto second = app().make_window(make_rect(0, 0, 10, 10), "Second");
  ASSERT_EQ(app().windows().size(), 2u);
  // A new window enters at the front of the list; order_front then moves the older one ahead of
  // it.
  EXPECT_EQ(app().windows().front().get(), second.get());
  app().order_front(*window);
  EXPECT_EQ(app().windows().front().get(), window.get());
  second->level = kFloatingWindowLevel;
  second->alpha = 0.0;
  second->represented_filename = "/p/Song.cpr";
  app().close_window(*window);
  // The closed window was the key one, and the remaining window isn't promoted in its place.
  EXPECT_EQ(app().key_window(), nullptr);
  ASSERT_EQ(app().windows().size(), 1u);
  EXPECT_EQ(app().windows().front()->represented_filename, "/p/Song.cpr");
}

TEST(Cursor, SetCursorRecordsTheKindAndCountsTheCalls) {
  app().reset();
  EXPECT_EQ(app().cursor(), CursorKind::Arrow);
  app().set_cursor(CursorKind::ResizeNorthWestSouthEast);
  app().set_cursor(CursorKind::PointingHand);
  EXPECT_EQ(app().cursor(), CursorKind::PointingHand);
  EXPECT_EQ(app().cursor_sets(), 2u);
  EXPECT_STREQ(cursor_name(CursorKind::ResizeNorthWestSouthEast), "resize north-west south-east");
}

}  // namespace
}  // namespace quenlo::appkit
