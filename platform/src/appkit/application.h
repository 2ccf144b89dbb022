#pragma once
// NSApplication and what hangs off it in the plug-in's process: the window list with key and
// main window, the notification centre, the current cursor, and the main run loop with the main
// dispatch queue; the main menu, the responder chain's end (the delegate), modal windows, the
// event queue with its local monitors, and the person who answers file panels. One per process,
// made on first use and never destroyed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appkit/menu.h"
#include "appkit/panel.h"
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

// A local event monitor (NSEvent addLocalMonitorForEventsMatchingMask:handler:): sees each
// event before it is dispatched and answers the event to dispatch, or none to drop it.
using EventMonitor = std::function<std::optional<Event>(const Event&)>;

class Application {
 public:
  Application();

  std::shared_ptr<Window> make_window(Rect frame, std::string title);
  // For windows of other classes (panels): a number for a new window, and putting it in front.
  uint64_t new_window_number() { return next_window_number_++; }
  void add_window(std::shared_ptr<Window> window);
  // windowWithWindowNumber:; nullptr when no window has it.
  Window* window_with_number(uint64_t number) const;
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

  // The menu bar (mainMenu) and the object at the end of the responder chain (delegate).
  std::shared_ptr<Menu> main_menu;
  std::weak_ptr<Object> delegate;
  // targetForAction:to:from:: `to` when it answers the action, else the first that does along
  // the key window's responder chain (first responder, its superviews, the window), then the main
  // window's when it is another, then the delegate; nullptr when none does.
  Object* target_for_action(std::string_view action, Object* to, Object* from) const;

  // modalWindow: the innermost modal window, or nullptr.
  Window* modal_window() const;
  // A modal window whose answer comes from the caller, without a loop of its own (a panel that
  // the person answers at once).
  void begin_modal(std::shared_ptr<Window> window);
  void end_modal(Window& window);
  // runModalForWindow:: shows the window, makes it key and runs the main loop until
  // stop_modal gives the answer, or answers kModalResponseCancel when `limit` passes first.
  int64_t run_modal_for_window(std::shared_ptr<Window> window, std::chrono::nanoseconds limit);
  // stopModalWithCode: for the innermost run_modal_for_window.
  void stop_modal(int64_t response);

  // postEvent:atStart:: the event is dispatched in a later turn of the main loop, before the
  // events already queued when at_start is set.
  void post_event(Event event, bool at_start);
  // sendEvent:: the local monitors see the event first; then a key event goes to the key window
  // and any other to the window its number names. Dropped when there is no such window.
  void send_event(const Event& event);
  // currentEvent: the event send_event is dispatching (its monitors and windows see it), or
  // nullptr outside of one.
  const Event* current_event() const { return current_event_; }
  // NSEvent pressedMouseButtons: bit 0 primary, 1 secondary, 2 middle; send_event keeps it from
  // the button events it dispatches.
  uint64_t pressed_mouse_buttons() const { return pressed_mouse_buttons_; }
  uint64_t add_local_monitor(EventMonitor monitor);
  void remove_local_monitor(uint64_t id);
  size_t queued_events() const { return posted_.size(); }
  // NSProcessInfo systemUptime: seconds on the main loop's clock.
  double system_uptime() const;

  // The person at the screen, who answers file panels; unset: every panel is cancelled.
  PanelUser panel_user;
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

  // Forgets every window, timer, task, observer, menu, monitor and queued event, and resets the
  // cursor; registered classes stay. For tests that need an empty desktop.
  void reset();

 private:
  struct Modal {
    std::shared_ptr<Window> window;
    std::optional<int64_t> response;
  };
  void dispatch_next_posted();
  std::vector<std::shared_ptr<Window>> windows_;
  Window* key_window_ = nullptr;
  Window* main_window_ = nullptr;
  uint64_t next_window_number_ = 1;
  RunLoop run_loop_;
  NotificationCenter notifications_;
  CursorKind cursor_ = CursorKind::Arrow;
  uint64_t cursor_sets_ = 0;
  std::vector<std::shared_ptr<Modal>> modals_;
  std::deque<Event> posted_;
  const Event* current_event_ = nullptr;
  uint64_t pressed_mouse_buttons_ = 0;
  std::vector<std::pair<uint64_t, EventMonitor>> monitors_;
  uint64_t next_monitor_id_ = 1;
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
