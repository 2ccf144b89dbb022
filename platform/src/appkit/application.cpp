/*
 * Keeps the window list, the key and main window, the observers and the cursor, and stops debug
 * builds when a guarded call comes from the wrong thread. windows_ runs front to back and shares
 * ownership of its windows, while key_window_ and main_window_ are bare pointers that must be
 * cleared before or with the list. Changes of key window go through set_key_window, which updates
 * the state and then posts to the notification centre, which in turn messages the observers.
 */
#include "appkit/application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "appkit/runtime.h"

namespace quenlo::appkit {
const char* cursor_name(CursorKind kind) {
  switch (kind) {
    case CursorKind::Arrow:
      return "arrow";
    case CursorKind::PointingHand:
      return "pointing hand";
    case CursorKind::IBeam:
      return "I-beam";
    case CursorKind::OpenHand:
      return "open hand";
    case CursorKind::ClosedHand:
      return "closed hand";
    case CursorKind::ResizeLeftRight:
      return "resize left-right";
    case CursorKind::ResizeUpDown:
      return "resize up-down";
    case CursorKind::ResizeNorthWestSouthEast:
      return "resize north-west south-east";
    case CursorKind::NotAllowed:
      return "operation not allowed";
    case CursorKind::Crosshair:
      return "crosshair";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new cursor lacks a name.
  return "arrow";
}

void NotificationCenter::add_observer(const std::shared_ptr<Object>& observer, std::string selector,
                                      std::string name, const Object* object) {
  // The bare pointer is kept for identity, so remove_observer can match an entry even when the
  // weak pointer has expired. Adding the same observer twice makes two entries, and each gets its
  // own message.
  observers_.push_back(
      Entry{observer, observer.get(), std::move(selector), std::move(name), object});
}

void NotificationCenter::remove_observer(const Object* observer) {
  std::erase_if(observers_, [&](const Entry& e) { return e.observer_ptr == observer; });
}

void NotificationCenter::post(std::string_view name, Object* object) {
  std::erase_if(observers_, [](const Entry& e) { return e.observer.expired(); });
  // Messages go out from a copy because a handler may add or remove observers and so change
  // observers_ mid-loop. An entry removed by an earlier handler is still messaged in this post if
  // its observer lives.
  std::vector<Entry> matching;
  for (const auto& e : observers_)
    if (e.name == name && (e.object == nullptr || e.object == object)) matching.push_back(e);
  for (const auto& e : matching) {
    // The lock keeps the observer alive through its own message; one that an earlier handler
    // released is skipped.
    auto observer = e.observer.lock();
    if (!observer) continue;
    Message m;
    m.object = object;
    m.text = std::string(name);
    msg_send(*observer, e.selector, m);
  }
}

size_t NotificationCenter::observer_count() const {
  // Counts live entries, not distinct observers. Expired ones may still sit in the list until the
  // next post.
  return static_cast<size_t>(std::count_if(observers_.begin(), observers_.end(),
                                           [](const Entry& e) { return !e.observer.expired(); }));
}

Application::Application() = default;

std::shared_ptr<Window> Application::make_window(Rect frame, std::string title) {
  expect_main_thread("NSWindow initWithContentRect:");
  // Numbers start at 1 and only grow, also across reset(), so an old number does not come to name
  // a newer window.
  auto window = std::make_shared<Window>(objc_get_class("NSWindow"), next_window_number_++, frame,
                                         std::move(title));
  windows_.insert(windows_.begin(), window);
  return window;
}

void Application::add_window(std::shared_ptr<Window> window) {
  expect_main_thread("NSWindow orderFront:");
  // A window already listed keeps its place and visibility; order_front is the call that raises
  // it.
  if (!window || window_with_number(window->number()) != nullptr) return;
  window->visible = true;
  windows_.insert(windows_.begin(), std::move(window));
}

Window* Application::window_with_number(uint64_t number) const {
  for (const auto& w : windows_)
    if (w->number() == number) return w.get();
  return nullptr;
}

void Application::close_window(Window& window) {
  expect_main_thread("NSWindow close");
  // Key status goes first, while the list still holds the window, because the resign notification
  // carries a pointer to it. The erase comes last since it may drop the final reference, after
  // which `window` must not be used.
  if (key_window_ == &window) set_key_window(nullptr);
  if (main_window_ == &window) main_window_ = nullptr;
  std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

void Application::order_front(Window& window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w.get() == &window; });
  if (it == windows_.end()) return;
  // Moves one element to the front and keeps the order of the rest: [A, B, C] with `it` at C
  // becomes [C, A, B].
  std::rotate(windows_.begin(), it, it + 1);
  window.visible = true;
}

// The window stays in the list and may stay main window; it loses its visibility and key status.
void Application::order_out(Window& window) {
  window.visible = false;
  if (key_window_ == &window) set_key_window(nullptr);
}

void Application::set_key_window(Window* window) {
  if (key_window_ == window) return;
  Window* old = key_window_;
  // Both pointers change before anything is posted, so a handler that asks for the key window
  // already gets the new one.
  key_window_ = window;
  // A window at another level can take key status while the main window stays as it was. Passing
  // nullptr also leaves the main window alone.
  if (window != nullptr && window->level == kNormalWindowLevel) main_window_ = window;
  if (old != nullptr) notifications_.post(kWindowDidResignKeyNotification, old);
  if (window != nullptr) notifications_.post(kWindowDidBecomeKeyNotification, window);
}

void Application::set_cursor(CursorKind kind) {
  expect_main_thread("NSCursor set");
  cursor_ = kind;
  ++cursor_sets_;
}

// Pointers are cleared directly, so no resign notification is posted. The window and monitor
// counters and the text input context are kept.
void Application::reset() {
  main_menu.reset();
  delegate.reset();
  panel_user = nullptr;
  modals_.clear();
  posted_.clear();
  current_event_ = nullptr;
  pressed_mouse_buttons_ = 0;
  monitors_.clear();
  windows_.clear();
  key_window_ = nullptr;
  main_window_ = nullptr;
  run_loop_.clear();
  notifications_.clear();
  cursor_ = CursorKind::Arrow;
  cursor_sets_ = 0;
  input_method = nullptr;
  input_context_activations_ = 0;
}

Object& Application::text_input_context() {
  if (!text_input_context_)
    text_input_context_ = std::make_shared<Object>(objc_get_class("NSTextInputContext"));
  return *text_input_context_;
}

Application& app() {
  return runtime().application;
}

void set_main_thread(std::thread::id id) {
  runtime().main_thread.store(id);
}

bool on_main_thread() {
  std::thread::id main = runtime().main_thread.load();
  // A default-constructed id means that no main thread has been set, and then every thread passes.
  return main == std::thread::id{} || main == std::this_thread::get_id();
}

void expect_main_thread(const char* where) {
#ifndef NDEBUG
  if (!on_main_thread()) {
    std::fprintf(stderr, "AppKit used off the main thread: %s\n", where);
    std::abort();
  }
#else
  (void)where;
#endif
}

}  // namespace quenlo::appkit
