#pragma once
// NSApplication and what hangs off it in the plug-in's process: the window list with key and
// main window, the notification centre, the current cursor, and the main run loop with the main
// dispatch queue. One per process, made on first use and never destroyed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appkit/run_loop.h"
#include "appkit/window.h"

namespace quenlo::appkit {

// The cursors the plug-in asks for (NSCursor class methods).
enum class CursorKind {
  Arrow,
  PointingHand,
  IBeam,
  OpenHand,
  ClosedHand,
  ResizeLeftRight,
  ResizeUpDown,
  ResizeNorthWestSouthEast,
  NotAllowed,
  Crosshair,
};
const char* cursor_name(CursorKind kind);

class NotificationCenter {
 public:
  // The observer is held weakly: an observer that has gone is dropped at the next post.
  void add_observer(const std::shared_ptr<Object>& observer, std::string selector, std::string name,
                    const Object* object);
  void remove_observer(const Object* observer);
  // Sends each matching observer its selector with the notification's name and object.
  void post(std::string_view name, Object* object);
  size_t observer_count() const;
  void clear() { observers_.clear(); }

 private:
  struct Entry {
    std::weak_ptr<Object> observer;
    const Object* observer_ptr;
    std::string selector;
    std::string name;
    const Object* object;  // nullptr: any object
  };
  std::vector<Entry> observers_;
};

class Application {
 public:
  Application();

  std::shared_ptr<Window> make_window(Rect frame, std::string title);
  // Front to back.
  const std::vector<std::shared_ptr<Window>>& windows() const { return windows_; }
  Window* key_window() const { return key_window_; }
  Window* main_window() const { return main_window_; }
  // Removes the window from the list (its views stay with whoever holds them).
  void close_window(Window& window);
  void order_front(Window& window);
  void order_out(Window& window);
  // Makes the window key (nullptr: none), posting the resign and become notifications.
  void set_key_window(Window* window);

  RunLoop& run_loop() { return run_loop_; }
  NotificationCenter& notifications() { return notifications_; }

  void set_cursor(CursorKind kind);
  CursorKind cursor() const { return cursor_; }
  uint64_t cursor_sets() const { return cursor_sets_; }

  // The text input context views answer from inputContext, and how often it was activated.
  Object& text_input_context();
  void note_input_context_activation() { ++input_context_activations_; }
  uint64_t input_context_activations() const { return input_context_activations_; }
  // The input method: sees each key event interpretKeyEvents: gets before the standard key
  // bindings, and takes it by answering true (it may then call the client's text input methods).
  std::function<bool(Object& client, const Event& event)> input_method;

  // Forgets every window, timer, task and observer, and resets the cursor; registered classes
  // stay. For tests that need an empty desktop.
  void reset();

 private:
  std::vector<std::shared_ptr<Window>> windows_;
  Window* key_window_ = nullptr;
  Window* main_window_ = nullptr;
  uint64_t next_window_number_ = 1;
  RunLoop run_loop_;
  NotificationCenter notifications_;
  CursorKind cursor_ = CursorKind::Arrow;
  uint64_t cursor_sets_ = 0;
  std::shared_ptr<Object> text_input_context_;
  uint64_t input_context_activations_ = 0;
};

Application& app();

// AppKit may only be used from the main thread: the thread that first reached app() unless
// set_main_thread says otherwise. In debug and sanitizer builds a call from another thread stops
// the process with the caller's name.
void set_main_thread(std::thread::id id);
bool on_main_thread();
void expect_main_thread(const char* where);

}  // namespace quenlo::appkit
