/*
 * Sends AppKit events to a plug-in view in a host window and checks what comes out at a recorder,
 * which the view reaches through its state ivar. Mouse and focus events arrive as GUI events, and
 * keys arrive as text input or plain keys. Later tests cover the search for a plug-in view in a
 * view tree and the routing of keys the host offers. The text field flag, the last clicked view
 * and the input method state are shared by the whole process, so tests set them up and put them
 * back.
 */
#include "mac/plugin_view.h"

#include <gtest/gtest.h>

#include <regex>

#include "appkit/application.h"
#include "mac/host_key_routing.h"
#include "mac/pass_through_view.h"
#include "mac/text_input_view.h"
#include "map_env.h"

namespace quenlo::mac {
namespace {

// Records what a plug-in view hands the window shell.
struct Recorder final : ViewEvents {
  std::vector<gui::InputEvent> events;
  std::vector<bool> key_downs;
  std::vector<bool> window_key_when_button;  // the window's key state as each button arrived
  // Not owned. While it is null, each button is recorded as arriving in a window that is not key.
  appkit::Window* window = nullptr;
  // The key state is read at the moment the button arrives, since by the end of the click it would
  // no longer show which came first.
  void view_event(gui::InputEvent e) override {
    if (std::holds_alternative<gui::PointerButtonEvent>(e))
      window_key_when_button.push_back(window != nullptr && window->is_key());
    events.push_back(std::move(e));
  }
  // Takes every key and keeps only its direction, so tests can compare the order of downs and ups
  // but not which key it was.
  bool view_key(const appkit::Event&, bool down) override {
    key_downs.push_back(down);
    return true;
  }
  std::vector<win::TextInputEvent> text_inputs;
  void view_text_input(const win::TextInputEvent& e) override { text_inputs.push_back(e); }
};

class PluginViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appkit::app().reset();
    host = appkit::app().make_window(appkit::make_rect(0, 0, 600, 700), "Host");
    host->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
    view = create_plugin_view(560, 680);
    // The view sits 20 points in from the left and 20 up from the bottom of the host's content.
    view->set_frame(appkit::make_rect(20, 20, 560, 680));
    host->content_view()->add_subview(view);
    // The view gets a plain pointer to the recorder. The recorder is a fixture member and TearDown
    // lets go of the view and host first, so the pointer holds for as long as events can arrive.
    ASSERT_TRUE(view->set_ivar(kStateIvar, &recorder));
    recorder.window = host.get();
    TEXT_FIELD_ACTIVE.store(false);  // no editor frame runs here to say a field is edited
  }
  // The host's view tree also holds the plug-in view, so both references have to go. The
  // environment pointer is cleared so that no later test reads a MapEnv that lived in this test's
  // body.
  void TearDown() override {
    view.reset();
    host.reset();
    appkit::app().reset();
    set_plugin_view_env(nullptr);
  }
  // The location is in window coordinates, with y growing upwards from the bottom, while the GUI
  // positions in the expectations grow downwards from the view's top.
  appkit::Event mouse(appkit::EventType type, double x, double y, uint64_t flags = 0) {
    appkit::Event e;
    e.type = type;
    e.location_in_window = {x, y};
    e.modifier_flags = flags;
    return e;
  }
  std::shared_ptr<appkit::Window> host;
  std::shared_ptr<appkit::View> view;
  Recorder recorder;
};

TEST_F(PluginViewTest, EachWindowGetsAClassOfItsOwnWithTheMethodsInOrder) {
  // The part after the prefix is 32 hex digits in the form of a version 4 UUID without hyphens:
  // the 13th digit is 4 and the 17th is 8, 9, a or b.
  std::regex name("PluginNSView_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  EXPECT_TRUE(std::regex_match(view->class_name(), name)) << view->class_name();
  auto second = create_plugin_view(100, 100);
  EXPECT_NE(second->class_name(), view->class_name());
  EXPECT_EQ(appkit::class_names_with_prefix(kPluginViewPrefix).size(), 2u);

  const auto& cls = *view->isa();
  EXPECT_EQ(cls.superclass->name, "NSView");
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(cls.methods.size(), plugin_view_selectors().size());
  for (size_t i = 0; i < cls.methods.size(); ++i)
    EXPECT_EQ(cls.methods[i].selector, plugin_view_selectors()[i]);
  // The loop above compares the class with the selector list, so it cannot notice a change in the
  // list itself. These names pin down how the list starts.
  const std::vector<std::string> start{"acceptsFirstResponder",
                                       "becomeFirstResponder",
                                       "resignFirstResponder",
                                       "needsPanelToBecomeKey",
                                       "isFlipped",
                                       "preservesContentInLiveResize",
                                       "acceptsFirstMouse:",
                                       "windowShouldClose:",
                                       "dealloc"};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), plugin_view_selectors().begin()));
  EXPECT_EQ(plugin_view_selectors().back(), "performKeyEquivalent:");
  EXPECT_TRUE(appkit::class_conforms_to(cls, "NSTextInputClient"));
  EXPECT_EQ(cls.ivars, std::vector<std::string>{kStateIvar});
  EXPECT_EQ(view->dragged_types, std::vector<std::string>{"NSFilenamesPboardType"});

  // Freeing a view disposes of its class.
  std::string gone = second->class_name();
  // The name was copied first because the view that supplies it goes away here. This view was not
  // added to any superview, so no tree keeps it alive.
  second.reset();
  EXPECT_EQ(appkit::objc_get_class(gone), nullptr);
  EXPECT_EQ(appkit::class_names_with_prefix(kPluginViewPrefix).size(), 1u);
}

TEST_F(PluginViewTest, AClickInAWindowThatIsNotKeyMakesItKeyBeforeTheGuiSeesTheButton) {
  ASSERT_FALSE(host->is_key());
  (void)take_last_click();
  // (120, 700) in the window is 100 in from the view's left and 20 below its top (top = 700).
  host->send_event(mouse(appkit::EventType::LeftMouseDown, 120, 680, appkit::kShiftFlag));
  EXPECT_TRUE(host->is_key());
  EXPECT_EQ(host->first_responder(), view.get());
  EXPECT_EQ(LAST_CLICKED_VIEW.load(), view.get());
  // Focus (the window became key, the view first responder), then the pointer, then the button.
  ASSERT_EQ(recorder.events.size(), 4u);
  EXPECT_TRUE(std::get<gui::FocusEvent>(recorder.events[0]).focused);
  EXPECT_TRUE(std::get<gui::FocusEvent>(recorder.events[1]).focused);
  // The view's left edge is at 20 and its top at 20 + 680 = 700, so the window point (120, 680)
  // becomes (120 - 20, 700 - 680) = (100, 20).
  EXPECT_EQ(std::get<gui::PointerMoved>(recorder.events[2]).pos, (gui::Vec2{100, 20}));
  auto button = std::get<gui::PointerButtonEvent>(recorder.events[3]);
  EXPECT_TRUE(button.pressed);
  EXPECT_EQ(button.pos, (gui::Vec2{100, 20}));
  EXPECT_TRUE(button.modifiers.shift);
  // The recorder looked at the window as the button came in, so true means the window was already
  // key by then.
  EXPECT_EQ(recorder.window_key_when_button, std::vector<bool>{true});

  // A release records no click and changes no key window.
  MonoTime at = *take_last_click();
  // The click carries the run loop's time. Taking it also clears it, so the release below can be
  // shown to leave none behind.
  EXPECT_EQ(at, appkit::app().run_loop().now());
  host->send_event(mouse(appkit::EventType::LeftMouseUp, 120, 680));
  EXPECT_FALSE(take_last_click().has_value());
  EXPECT_FALSE(std::get<gui::PointerButtonEvent>(recorder.events.back()).pressed);
}

TEST_F(PluginViewTest, ClicksOverTheOpenGlViewLandInThePluginView) {
  auto gl = appkit::make_view(pass_through_view_class(), view->frame());
  // As a subview its frame is relative to the plug-in view, so it starts at (0, 0) to cover that
  // view completely. The clicks at (300, 300) therefore fall on it first.
  gl->set_frame(appkit::make_rect(0, 0, 560, 680));
  view->add_subview(gl);
  host->make_key_window();
  host->send_event(mouse(appkit::EventType::RightMouseDown, 300, 300));
  host->send_event(mouse(appkit::EventType::OtherMouseDown, 300, 300));
  // Focus changes and pointer moves are recorded too, so the buttons are picked out before
  // comparing.
  std::vector<gui::PointerButton> buttons;
  for (const auto& e : recorder.events)
    if (auto* b = std::get_if<gui::PointerButtonEvent>(&e)) buttons.push_back(b->button);
  EXPECT_EQ(buttons, (std::vector<gui::PointerButton>{gui::PointerButton::Secondary,
                                                      gui::PointerButton::Middle}));
  EXPECT_EQ(pass_through_view_class(), pass_through_view_class());  // registered once
  EXPECT_EQ(appkit::class_names_with_prefix(kPassThroughViewClass).size(), 1u);
}

TEST_F(PluginViewTest, ViewDebugTracesEachButtonOnStandardError) {
  MapEnv env{{"VIEW_DEBUG", ""}};
  set_plugin_view_env(&env);
  host->make_key_window();
  ::testing::internal::CaptureStderr();
  host->send_event(mouse(appkit::EventType::LeftMouseDown, 100, 100));
  host->send_event(mouse(appkit::EventType::LeftMouseUp, 100, 100));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "view: mouseDown\nview: mouseUp\n");
  set_plugin_view_env(nullptr);
  MapEnv quiet;
  // Swapping the environment has to take effect on the next click, so the view may not keep the
  // answer it got from the first one.
  set_plugin_view_env(&quiet);
  ::testing::internal::CaptureStderr();
  host->send_event(mouse(appkit::EventType::LeftMouseDown, 100, 100));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PluginViewTest, FreeingTheLastClickedViewClearsItAndOthersLeaveIt) {
  host->make_key_window();
  host->send_event(mouse(appkit::EventType::LeftMouseDown, 100, 100));
  ASSERT_EQ(LAST_CLICKED_VIEW.load(), view.get());
  auto other = create_plugin_view(10, 10);
  // This view was not the one clicked, so freeing it must leave the record of the other view as it
  // is.
  other.reset();
  EXPECT_EQ(LAST_CLICKED_VIEW.load(), view.get());
  // The superview holds a reference as well. Without this step the reset below would not free the
  // view and the record would stay.
  view->remove_from_superview();
  view.reset();
  // The record is a plain pointer, so it has to be cleared when its view is freed or it would
  // point at freed memory.
  EXPECT_EQ(LAST_CLICKED_VIEW.load(), nullptr);
}

TEST_F(PluginViewTest, AViewWithoutStateIgnoresEventsAndKeysGoToTheState) {
  host->make_key_window();
  host->make_first_responder(view.get());
  // With no field edited the view would keep the key from the recorder, as the next test shows.
  TEXT_FIELD_ACTIVE.store(true);
  appkit::Event key;
  key.type = appkit::EventType::KeyDown;
  key.key_code = 123;  // Left arrow: a named key reaches the GUI as a key
  key.timestamp = 1;
  host->send_event(key);
  // The same event with only its type changed, timestamp included, still counts as a separate key
  // up.
  key.type = appkit::EventType::KeyUp;
  host->send_event(key);
  TEXT_FIELD_ACTIVE.store(false);
  EXPECT_EQ(recorder.key_downs, (std::vector<bool>{true, false}));
  // From here the view has nobody to report to. Mouse events must be dropped without touching the
  // null state, so the recorder's count stays the same.
  view->set_ivar(kStateIvar, nullptr);
  size_t before = recorder.events.size();
  host->send_event(mouse(appkit::EventType::LeftMouseDown, 100, 100));
  host->send_event(mouse(appkit::EventType::MouseMoved, 100, 100));
  EXPECT_EQ(recorder.events.size(), before);
}

// Both character fields get the same text, so a modifier shows only in the flags. Callers give
// each separate press its own time, while a second handover of one event keeps the time it had.
appkit::Event key_down(std::string chars, uint16_t code, uint64_t flags, double t) {
  appkit::Event e;
  e.type = appkit::EventType::KeyDown;
  e.characters = chars;
  e.characters_ignoring_modifiers = chars;
  e.key_code = code;
  e.modifier_flags = flags;
  e.timestamp = t;
  return e;
}

TEST_F(PluginViewTest, TextKeysReachTheInputMethodOnlyWhileAFieldIsEditedAndOnceEach) {
  host->make_key_window();
  host->make_first_responder(view.get());
  win::TextInputClient& client = win::text_input_state();
  // The input state is shared by the process and may hold a caret from earlier tests, so the check
  // below is relative to this value.
  uint64_t caret = client.selected_range().location;

  // No field edited: no input context, no text, nothing for the GUI.
  EXPECT_EQ(appkit::msg_send(*view, "inputContext").object, nullptr);
  host->send_event(key_down("a", 0, 0, 1.0));
  EXPECT_TRUE(recorder.text_inputs.empty());
  EXPECT_TRUE(recorder.key_downs.empty());

  TEXT_FIELD_ACTIVE.store(true);
  EXPECT_NE(appkit::msg_send(*view, "inputContext").object, nullptr);
  appkit::Event e = key_down("ä", 0, 0, 2.0);
  // The message only points at the event, so the event has to outlive each send that uses it.
  appkit::Message m;
  m.event = &e;
  // Sent straight to the view instead of through the window, so that the very same event can be
  // delivered twice.
  appkit::msg_send(*view, "keyDown:", m);
  appkit::msg_send(*view, "keyDown:", m);  // the host hands the same event over again
  ASSERT_EQ(recorder.text_inputs.size(), 1u);
  EXPECT_EQ(recorder.text_inputs[0], (win::TextInputEvent{win::TextInputKind::Commit, 0, "ä"}));
  // The caret counts characters, not bytes: "ä" takes more than one byte in UTF-8 but moves it by
  // one, and the repeated event does not move it again.
  EXPECT_EQ(client.selected_range().location, caret + 1);

  // Command-C on a Russian layout: the key equivalent is the field's, as a plain key.
  appkit::Event copy = key_down("с", 8, appkit::kCommandFlag, 3.0);
  m.event = &copy;
  // The character is a Cyrillic letter, so the view has to recognise the shortcut by its key code,
  // 8. Answering yes tells AppKit that the key equivalent was handled.
  EXPECT_TRUE(appkit::msg_send(*view, "performKeyEquivalent:", m).yes);
  EXPECT_EQ(recorder.key_downs, std::vector<bool>{true});
  // The field has no use for this shortcut, so the answer is no and AppKit can go on offering it
  // elsewhere.
  appkit::Event other = key_down("q", 12, appkit::kCommandFlag, 4.0);
  m.event = &other;
  EXPECT_FALSE(appkit::msg_send(*view, "performKeyEquivalent:", m).yes);
  TEXT_FIELD_ACTIVE.store(false);
}

TEST_F(PluginViewTest, TheCandidateWindowGoesToTheViewOriginUntilACaretIsPublished) {
  // The published caret is shared by the process, so it is cleared here and again at the end.
  win::ime_rect().set({});
  // The host window's frame starts at (0, 0); the view's top-left is 20 in and 700 up.
  appkit::Rect r = appkit::msg_send(*view, "firstRectForCharacterRange:actualRange:").rect;
  // Screen y grows upwards and a rect is placed by its bottom edge, so a caret 16 high that hangs
  // from the view's top at 700 starts at 684.
  EXPECT_EQ(r, appkit::make_rect(20, 700 - 16, 1, 16));
  win::ime_rect().set({true, 100, 50, 0, 18});
  r = appkit::msg_send(*view, "firstRectForCharacterRange:actualRange:").rect;
  // The caret is 100 in and 50 down from the view's top-left and 18 high, which gives x = 20 + 100
  // and y = 700 - 50 - 18 = 632. Its width of 0 comes back as 1.
  EXPECT_EQ(r, appkit::make_rect(120, 700 - 50 - 18, 1, 18));
  win::ime_rect().set({});
}

TEST_F(PluginViewTest, AResignNotificationReportsTheWindowsRealKeyState) {
  // Empties the recorder on each call, so every expectation sees only what arrived since the one
  // before.
  auto focus_events = [&] {
    std::vector<bool> out;
    for (auto& e : recorder.events)
      if (auto* f = std::get_if<gui::FocusEvent>(&e)) out.push_back(f->focused);
    recorder.events.clear();
    return out;
  };
  host->make_key_window();
  host->make_first_responder(view.get());
  // Throws away the focus events caused by the setup above.
  focus_events();
  // A resign posted for every window: the key window's view stays focused.
  appkit::app().notifications().post(appkit::kWindowDidResignKeyNotification, host.get());
  EXPECT_EQ(focus_events(), std::vector<bool>{true});
  auto other = appkit::app().make_window(appkit::make_rect(0, 0, 10, 10), "Mixer");
  other->make_key_window();
  EXPECT_EQ(focus_events(), std::vector<bool>{false});
  appkit::app().notifications().post(appkit::kWindowDidResignKeyNotification, host.get());
  // The state has not changed since the last notification, yet it is reported again: each
  // notification produces one focus event.
  EXPECT_EQ(focus_events(), std::vector<bool>{false});
}

// A chain of plain views `depth` levels deep under `top`, answering the deepest.
appkit::View* chain(appkit::View& top, int depth) {
  appkit::View* at = &top;
  for (int i = 0; i < depth; ++i) {
    auto next = appkit::make_view(appkit::objc_get_class("NSView"), {});
    at->add_subview(next);
    at = next.get();
  }
  return at;
}

TEST(ViewSearch, FindsAPluginViewOnlyWithinTheDepthLimits) {
  appkit::app().reset();
  struct Case {
    int depth;  // levels below the searched view
    bool found_by_find;
    bool held;
  };
  // The two searches stop at different depths. At 12 levels both succeed, at 13 only
  // find_plugin_view does, and at 14 neither does.
  for (Case c : {Case{0, true, true}, Case{1, true, true}, Case{12, true, true},
                 Case{13, true, false}, Case{14, false, false}}) {
    auto top = appkit::make_view(appkit::objc_get_class("NSView"), {});
    auto plugin = create_plugin_view(10, 10);
    appkit::View* expected = plugin.get();
    if (c.depth == 0) {
      top = plugin;
    } else {
      // The plug-in view is itself the last level, so the chain is one shorter: for depth 13 there
      // are 12 plain views between `top` and it.
      chain(*top, c.depth - 1)->add_subview(plugin);
    }
    EXPECT_EQ(find_plugin_view(top.get(), 0), c.found_by_find ? expected : nullptr) << c.depth;
    EXPECT_EQ(view_holds_plugin_view(top.get(), 0), c.held) << c.depth;
  }
  EXPECT_EQ(find_plugin_view(nullptr, 0), nullptr);
  EXPECT_FALSE(view_holds_plugin_view(nullptr, 0));
}

TEST(ViewSearch, TheHoldsTestAsksTheFirst256SubviewsOnlyAndFindTheFirstInOrder) {
  appkit::app().reset();
  // With 255 plain views in front, the first plug-in view is the 256th subview and is still asked.
  // With 256 in front it is the 257th and the holds test misses it.
  for (size_t before : {size_t{255}, size_t{256}}) {
    auto top = appkit::make_view(appkit::objc_get_class("NSView"), {});
    for (size_t i = 0; i < before; ++i)
      top->add_subview(appkit::make_view(appkit::objc_get_class("NSView"), {}));
    auto first = create_plugin_view(10, 10);
    auto second = create_plugin_view(10, 10);
    top->add_subview(first);
    top->add_subview(second);
    EXPECT_EQ(view_holds_plugin_view(top.get(), 0), before < kMaxSubviewsAsked) << before;
    // The limit on subviews does not stop this search here, and of the two plug-in views it
    // returns the one added first.
    EXPECT_EQ(find_plugin_view(top.get(), 0), first.get()) << before;
  }
}

class HostKeyTest : public PluginViewTest {
 protected:
  // Resets the shared flag and the click record before the base class frees the view, so the next
  // test starts without either.
  void TearDown() override {
    TEXT_FIELD_ACTIVE.store(false);
    LAST_CLICKED_VIEW.store(nullptr);
    PluginViewTest::TearDown();
  }
  bool route(char16_t c, int16_t code, bool down = true, uint16_t modifiers = 0) {
    return route_host_key(keys, c, code, static_cast<int16_t>(modifiers), down, env);
  }
  // Yields 101, 102 and so on. The same key is sent several times in one test, and without a new
  // time those presses could pass for one event handed over again.
  double next_time() { return time_ += 1.0; }
  HostKeyList keys;
  MapEnv env;
  double time_ = 100.0;
};

TEST_F(HostKeyTest, WithoutAFieldEditedNoKeyIsTaken) {
  EXPECT_FALSE(route(u'a', 0));
  EXPECT_FALSE(route(u'a', 0, false));
  // A key that is not taken must not be queued either, or it could be handled twice: by the host
  // and later from the queue.
  EXPECT_EQ(keys.size(), 0u);
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(HostKeyTest, KeysOutsideAnAppKitKeyEventAreQueuedUpTo256AndAllAnsweredTaken) {
  TEXT_FIELD_ACTIVE.store(true);
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(route(u'x', 0));
  EXPECT_TRUE(route(u'y', 0));  // the 257th: dropped, still taken
  EXPECT_EQ(keys.size(), kMaxHostKeys);
  std::vector<HostKey> taken = keys.take_all();
  ASSERT_EQ(taken.size(), 256u);
  // The last key kept is an x, so a full queue drops the newcomer and leaves the older keys in
  // order.
  EXPECT_EQ(taken.back(), (HostKey{u'x', 0, 0, true}));
  EXPECT_EQ(keys.size(), 0u);
  // Taking the keys made room, so this one is queued again. Command and Shift combine to the 5
  // expected below.
  EXPECT_TRUE(route(u'q', 4, false, kHostCommand | kHostShift));
  EXPECT_EQ(keys.take_all(), (std::vector<HostKey>{{u'q', 4, 5, false}}));
}

// The host's current event is the key itself: where it goes, as the host's key window is set up.
TEST_F(HostKeyTest, TheHostsCurrentKeyEventGoesToThePluginViewOnce) {
  TEXT_FIELD_ACTIVE.store(true);
  struct Case {
    const char* name;
    bool plugin_view_first_responder;
    bool view_in_key_window;  // else it sits in another window, clicked last
  };
  for (Case c : {Case{"first responder", true, true}, Case{"found in the window", false, true},
                 Case{"the view clicked last", false, false}}) {
    SCOPED_TRACE(c.name);
    recorder.text_inputs.clear();
    std::shared_ptr<appkit::Window> other;
    if (!c.view_in_key_window) {
      other = appkit::app().make_window(appkit::make_rect(0, 0, 100, 100), "Mixer");
      other->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
      other->make_key_window();
      // The key window holds no plug-in view in this case, which leaves the click record as the
      // way to find it.
      LAST_CLICKED_VIEW.store(view.get());
    } else {
      host->make_key_window();
      host->make_first_responder(c.plugin_view_first_responder ? view.get()
                                                               : host->content_view().get());
    }
    // The host offers the key while it dispatches it, and keeps it when the plug-in took it.
    bool answered = false;
    // A local monitor runs while the application dispatches the event, so route is called with
    // that event as the current one. Returning nullopt swallows it, as a host does with a key that
    // was taken.
    uint64_t monitor = appkit::app().add_local_monitor([&](const appkit::Event& e) {
      answered = route(u'k', 0);
      return answered ? std::nullopt : std::optional<appkit::Event>(e);
    });
    // Sent through the application, because the monitor is registered there. The tests above send
    // to the window directly and need no monitor.
    appkit::app().send_event(key_down("k", 40, 0, next_time()));
    // The monitor refers to locals of this round, so it has to go before they do.
    appkit::app().remove_local_monitor(monitor);
    EXPECT_TRUE(answered);
    // The key went straight to the view. Had it been queued too, it would be typed a second time
    // when the queue is emptied.
    EXPECT_EQ(keys.size(), 0u);
    ASSERT_EQ(recorder.text_inputs.size(), 1u);
    EXPECT_EQ(recorder.text_inputs[0].text, "k");
    if (other) appkit::app().close_window(*other);
  }
}

TEST_F(HostKeyTest, AKeyEventAppKitAlsoDeliversReachesTheFieldOnce) {
  TEXT_FIELD_ACTIVE.store(true);
  host->make_key_window();
  host->make_first_responder(view.get());
  // The host offers the key during its dispatch and lets AppKit deliver it as well.
  uint64_t monitor = appkit::app().add_local_monitor([&](const appkit::Event& e) {
    // This already hands the key to the view. Returning the event lets the normal dispatch bring
    // it to the first responder again, and only one of the two may count.
    EXPECT_TRUE(route(u'z', 6));
    return std::optional<appkit::Event>(e);
  });
  appkit::app().send_event(key_down("z", 6, 0, next_time()));
  appkit::app().remove_local_monitor(monitor);
  EXPECT_EQ(recorder.text_inputs.size(), 1u);
}

TEST_F(HostKeyTest, ACurrentKeyWithNoPluginViewToTakeItIsQueued) {
  TEXT_FIELD_ACTIVE.store(true);
  auto mixer = appkit::app().make_window(appkit::make_rect(0, 0, 100, 100), "Mixer");
  mixer->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
  mixer->make_key_window();
  // Closes the last way to a view: the key window has no plug-in view and now no click is on
  // record.
  LAST_CLICKED_VIEW.store(nullptr);
  uint64_t monitor = appkit::app().add_local_monitor([&](const appkit::Event& e) {
    EXPECT_TRUE(route(u'm', 0));
    return std::optional<appkit::Event>(e);
  });
  appkit::app().send_event(key_down("m", 46, 0, next_time()));
  appkit::app().remove_local_monitor(monitor);
  EXPECT_TRUE(recorder.text_inputs.empty());
  // The queued entry is built from the arguments the host passed, so its code is the 0 given to
  // route and not the 46 in the event.
  EXPECT_EQ(keys.take_all(), (std::vector<HostKey>{{u'm', 0, 0, true}}));
}

}  // namespace
}  // namespace quenlo::mac
