// The window shell's X11 platform on a real X server: a child window of a parent of ours, driven
// by a run loop of ours, answering real pointer, wheel and keyboard input sent by xdotool.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <variant>

#include "gui/interact.h"
#include "gui/panels.h"
#include "x11/editor_spawn.h"
#include "x_server.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quenlo {
namespace {

// What a host's run loop does for the window: one descriptor and one timer, polled here.
struct TestLoop {
  struct Registration : x11::HostRunLoop {
    TestLoop& loop;
    explicit Registration(TestLoop& l) : loop(l) {}
    bool start(int fd, std::function<void()> readable, std::chrono::milliseconds period,
               std::function<void()> timer) override {
      loop.fd = fd, loop.readable = std::move(readable), loop.period = period;
      loop.timer = std::move(timer);
      ++loop.registered;
      return true;
    }
    void stop() override {
      loop.readable = nullptr, loop.timer = nullptr;
      --loop.registered;
    }
  };
  int fd = -1;
  std::function<void()> readable, timer;
  std::chrono::milliseconds period{};
  int registered = 0;

  // Runs until the condition holds, for up to 10 s (a busy machine draws slowly).
  template <typename Pred>
  void run_until(Pred done) {
    for (int i = 0; i < 200 && !done(); ++i) run_for(std::chrono::milliseconds(50));
  }
  void run_for(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          next - std::chrono::steady_clock::now());
      poll(&p, 1, static_cast<int>(std::max<int64_t>(0, wait.count())));
      if ((p.revents & POLLIN) != 0 && readable) readable();
      if (std::chrono::steady_clock::now() >= next && timer) {
        timer();
        next += period;
      }
    }
  }
};

// A parent window of our own, as a host's, with a window of the shell in it whose central panel
// holds one button; every pass's input is kept.
struct ShellInX11 : ::testing::Test {
  Display* display = nullptr;
  Window parent = 0;
  TestLoop loop;
  std::unique_ptr<x11::X11EditorWindow> window;
  std::vector<gui::InputEvent> events;
  int clicks = 0;
  uint64_t errors_before = 0;

  void SetUp() override {
    REQUIRE_X_SERVER();
    // A server that has just said its number now and then turns the first connection away.
    for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt) {
      display = XOpenDisplay(nullptr);
      if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(display, nullptr);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    auto connection = x11::Connection::get();
    ASSERT_TRUE(connection.has_value()) << connection.error();
    errors_before = (*connection)->error_count();
    shell::EditorWindowSpec spec{.seams = system_seams()};
    spec.size = {400, 300};
    spec.callbacks.update = [this](gui::Context& gui) {
      for (const auto& e : gui.input().events) events.push_back(e);
      gui::central_panel(gui, "central", {12, gui::rgb(15, 15, 17)}, [&] {
        if (gui::allocate_and_interact(gui, "Go", {80, 30}, gui::Sense::Click).clicked) ++clicks;
      });
    };
    auto made =
        x11::editor_spawn(parent, std::make_unique<TestLoop::Registration>(loop), std::move(spec));
    ASSERT_TRUE(made.has_value()) << made.error();
    window = std::move(*made);
    loop.run_for(std::chrono::milliseconds(100));
  }
  void TearDown() override {
    window.reset();
    if (display != nullptr) {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }
  std::string child() const { return std::to_string(window->window_id()); }
  // A key code the key map leaves without symbols.
  KeyCode spare_keycode() const {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    KeyCode found = 0;
    for (int k = max; k >= min && found == 0; --k) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(k - min) * per + i] == NoSymbol;
      if (empty) found = static_cast<KeyCode>(k);
    }
    XFree(map);
    return found;
  }

  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
};

TEST_F(ShellInX11, ARealClickReachesTheButtonAndTypedKeysArriveAsTextInOrder) {
  ASSERT_EQ(loop.registered, 1);
  EXPECT_EQ(loop.period, std::chrono::milliseconds(15));
  const gui::WidgetEntry* go = window->gui().context().widgets().find("Go");
  ASSERT_NE(go, nullptr);
  auto x = std::to_string(static_cast<int>(go->rect.center().x));
  auto y = std::to_string(static_cast<int>(go->rect.center().y));
  ASSERT_TRUE(test::xdotool({"mousemove", "--window", child(), x, y, "click", "1"}));
  loop.run_until([&] { return clicks > 0; });
  EXPECT_EQ(clicks, 1);
  // A key for é, as a keyboard layout gives one; the window must take up the new key map.
  KeyCode spare = spare_keycode();
  ASSERT_NE(spare, 0);
  KeySym eacute = XK_eacute;
  XChangeKeyboardMapping(display, spare, 1, &eacute, 1);
  XSync(display, False);
  loop.run_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(test::xdotool({"type", "--delay", "5", "Hi é!"}));
  ASSERT_TRUE(test::xdotool({"click", "4"}));
  ASSERT_TRUE(test::xdotool({"key", "Return"}));
  loop.run_until([&] {
    auto keys = all<gui::KeyEvent>();
    return !keys.empty() && keys.back().key == gui::Key::Enter && !keys.back().pressed;
  });

  auto buttons = all<gui::PointerButtonEvent>();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_TRUE(buttons[0].pressed);
  EXPECT_FALSE(buttons[1].pressed);
  EXPECT_EQ(buttons[0].button, gui::PointerButton::Primary);
  EXPECT_EQ(buttons[0].pos, (gui::Vec2{std::stof(x), std::stof(y)}));
  // The click gave the window the keyboard.
  auto focus = all<gui::FocusEvent>();
  ASSERT_FALSE(focus.empty());
  EXPECT_TRUE(focus.back().focused);
  std::string typed;
  for (const auto& t : all<gui::TextEvent>()) typed += t.text;
  EXPECT_EQ(typed, "Hi é!");
  auto scrolls = all<gui::Scroll>();
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0].delta, (gui::Vec2{0, 10}));
  auto keys = all<gui::KeyEvent>();
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[keys.size() - 2].key, gui::Key::Enter);
  EXPECT_TRUE(keys[keys.size() - 2].pressed);
  EXPECT_FALSE(keys.back().pressed);
  // Text came before the wheel, and the wheel before Return, as sent.
  auto index_of = [&](auto pred) {
    for (size_t i = 0; i < events.size(); ++i)
      if (pred(events[i])) return i;
    return events.size();
  };
  size_t text_at =
      index_of([](const auto& e) { return std::holds_alternative<gui::TextEvent>(e); });
  size_t wheel_at = index_of([](const auto& e) { return std::holds_alternative<gui::Scroll>(e); });
  size_t enter_at = index_of([](const auto& e) {
    auto* k = std::get_if<gui::KeyEvent>(&e);
    return k != nullptr && k->key == gui::Key::Enter;
  });
  EXPECT_LT(text_at, wheel_at);
  EXPECT_LT(wheel_at, enter_at);
}

TEST_F(ShellInX11, ClosingUnregistersFromTheRunLoopAndDestroysTheChildWindow) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, parent, &root, &up, &children, &count);
  EXPECT_EQ(count, 1u);
  if (children != nullptr) XFree(children);
  window.reset();
  EXPECT_EQ(loop.registered, 0);
  XQueryTree(display, parent, &root, &up, &children, &count);
  EXPECT_EQ(count, 0u);
  if (children != nullptr) XFree(children);
  EXPECT_EQ((*x11::Connection::get())->error_count(), errors_before)
      << (*x11::Connection::get())->last_error();
}

int g_host_errors = 0;

TEST(ShellInX11Refusals, AParentThatIsNoWindowIsRefusedWithoutAnXErrorReachingTheHost) {
  REQUIRE_X_SERVER();
  auto connection = x11::Connection::get();
  ASSERT_TRUE(connection.has_value());
  uint64_t before = (*connection)->error_count();
  // The process-wide handler stands for the host's.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return ++g_host_errors, 0; });
  TestLoop loop;
  auto made = x11::editor_spawn(0x7fffff0, std::make_unique<TestLoop::Registration>(loop),
                                {.seams = system_seams()});
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "The host's parent window doesn't exist.");
  EXPECT_EQ(loop.registered, 0);
  XSetErrorHandler(previous);
  EXPECT_GT((*connection)->error_count(), before);
  EXPECT_EQ(g_host_errors, 0);
}

TEST(ShellInX11Refusals, AnInputOnlyParentIsRefusedWithoutACrashOrAnXErrorReachingTheHost) {
  REQUIRE_X_SERVER();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
  // Takes input but holds no window that can be drawn in.
  Window input_only =
      XCreateWindow(display, top, 0, 0, 400, 300, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  XMapWindow(display, top);
  XSync(display, False);
  auto connection = x11::Connection::get();
  ASSERT_TRUE(connection.has_value());
  uint64_t before = (*connection)->error_count();
  int host_errors = g_host_errors;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return ++g_host_errors, 0; });
  TestLoop loop;
  auto made = x11::editor_spawn(input_only, std::make_unique<TestLoop::Registration>(loop),
                                {.seams = system_seams()});
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "The window couldn't be made inside the host's parent window.");
  EXPECT_EQ(loop.registered, 0);
  (*connection)->sync();
  XSetErrorHandler(previous);
  EXPECT_GT((*connection)->error_count(), before);
  EXPECT_EQ(g_host_errors, host_errors);
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, input_only, &root, &up, &children, &count);
  EXPECT_EQ(count, 0u);
  if (children != nullptr) XFree(children);
  XDestroyWindow(display, top);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quenlo
