// The application's responder chain, modal windows and event queue.
#include <algorithm>
#include <utility>

#include "appkit/application.h"
#include "appkit/foundation.h"

namespace quenlo::appkit {

namespace {

// Without a first responder the loop is skipped and the window alone is asked. A null window
// yields nullptr, so callers need not check.
Object* along_window(Window* window, std::string_view action) {
  if (window == nullptr) return nullptr;
  for (View* v = window->first_responder(); v != nullptr; v = v->superview())
    if (responds_to(*v, action)) return v;
  return responds_to(*window, action) ? window : nullptr;
}

}  // namespace

Object* Application::target_for_action(std::string_view action, Object* to, Object*) const {
  if (action.empty()) return nullptr;
  if (to != nullptr) return responds_to(*to, action) ? to : nullptr;
  if (Object* o = along_window(key_window_, action)) return o;
  if (main_window_ != key_window_)
    if (Object* o = along_window(main_window_, action)) return o;
  // The delegate is held weakly and the lock ends on return, so the result is valid only while its
  // owner keeps it alive.
  if (auto d = delegate.lock(); d && responds_to(*d, action)) return d.get();
  return nullptr;
}

Window* Application::modal_window() const {
  // Modal sessions nest as a stack, with the latest at the back.
  return modals_.empty() ? nullptr : modals_.back()->window.get();
}

void Application::begin_modal(std::shared_ptr<Window> window) {
  expect_main_thread("NSApplication beginModalSessionForWindow:");
  modals_.push_back(std::make_shared<Modal>(Modal{std::move(window), std::nullopt}));
}

void Application::end_modal(Window& window) {
  // Matches by window, wherever its session stands in the stack.
  std::erase_if(modals_, [&](const auto& m) { return m->window.get() == &window; });
}

int64_t Application::run_modal_for_window(std::shared_ptr<Window> window,
                                          std::chrono::nanoseconds limit) {
  expect_main_thread("NSApplication runModalForWindow:");
  // The window must not be null. One made by make_window is already listed, so it is merely raised
  // and shown by the next step.
  if (window_with_number(window->number()) == nullptr) add_window(window);
  order_front(*window);
  window->make_key_window();
  // The record is shared so that the loop's condition and the final read stay valid even if
  // end_modal or reset takes it out of modals_ meanwhile.
  auto modal = std::make_shared<Modal>(Modal{window, std::nullopt});
  modals_.push_back(modal);
  run_loop_.run_until([&] { return modal->response.has_value(); }, limit);
  // Erased by identity instead of popped, as this session need not be at the back when its loop
  // ends.
  std::erase(modals_, modal);
  return modal->response.value_or(kModalResponseCancel);
}

void Application::stop_modal(int64_t response) {
  // Just stores the answer; the loop in run_modal_for_window ends once its condition sees it. A
  // second call before that replaces the first answer.
  if (!modals_.empty()) modals_.back()->response = response;
}

void Application::post_event(Event event, bool at_start) {
  expect_main_thread("NSApplication postEvent:atStart:");
  if (at_start)
    posted_.push_front(std::move(event));
  else
    posted_.push_back(std::move(event));
  // Each post queues one turn, and a turn takes whatever is then at the front. Posting A and then
  // B with at_start dispatches B in the first turn and A in the second.
  run_loop_.async([this] { dispatch_next_posted(); });
}

void Application::dispatch_next_posted() {
  if (posted_.empty()) return;  // the queue was reset meanwhile
  // Taken out of the queue before sending, because a handler may post further events and change
  // the front.
  Event e = std::move(posted_.front());
  posted_.pop_front();
  send_event(e);
}

namespace {

uint64_t button_bit(EventType type) {
  switch (type) {
    case EventType::LeftMouseDown:
    case EventType::LeftMouseUp:
      return 1;
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
      return 2;
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

void Application::send_event(const Event& event) {
  expect_main_thread("NSApplication sendEvent:");
  // The mask changes before the monitors run, so they see it with this event counted, and it holds
  // even if one drops the event. With 1 set, RightMouseDown gives 3, and LeftMouseUp then leaves
  // 2.
  if (is_mouse_down(event.type)) pressed_mouse_buttons_ |= button_bit(event.type);
  if (is_mouse_up(event.type)) pressed_mouse_buttons_ &= ~button_bit(event.type);
  // A handler may send another event from within this one. The guard puts the outer event back on
  // each way out, including the early returns below.
  const Event* outer = std::exchange(current_event_, &event);
  struct Restore {
    const Event*& slot;
    const Event* value;
    ~Restore() { slot = value; }
  } restore{current_event_, outer};
  std::optional<Event> e = event;
  e->object = event_object(event);
  auto monitors = monitors_;  // a monitor may remove itself
  // Each monitor receives what the previous one answered, so changes add up. One removed by an
  // earlier monitor during this pass still runs, since the loop walks the copy.
  for (auto& [id, monitor] : monitors) {
    e = monitor(*e);
    if (!e) return;
  }
  // Routing uses the event as the monitors left it, so a changed type or window number changes the
  // target.
  Window* target = is_key_event(e->type) ? key_window_ : window_with_number(e->window_number);
  if (target == nullptr) return;
  // Handling the event may close the window and drop the list's reference; this one keeps it alive
  // until send_event returns.
  auto hold = target->shared_from_this();
  target->send_event(*e);
}

uint64_t Application::add_local_monitor(EventMonitor monitor) {
  monitors_.emplace_back(next_monitor_id_, std::move(monitor));
  // Ids start at 1, so 0 is never a monitor's id.
  return next_monitor_id_++;
}

void Application::remove_local_monitor(uint64_t id) {
  std::erase_if(monitors_, [&](const auto& m) { return m.first == id; });
}

double Application::system_uptime() const {
  // Converts the clock's ticks to fractional seconds: 1500 ms gives 1.5.
  return std::chrono::duration<double>(run_loop_.now().time_since_epoch()).count();
}

std::optional<Event> key_event(EventType type, Point location, uint64_t modifier_flags,
                               double timestamp, uint64_t window_number,
                               const std::optional<std::string>& characters,
                               const std::optional<std::string>& characters_ignoring_modifiers,
                               bool is_repeat, uint16_t key_code) {
  // Missing strings are refused, but empty ones are accepted.
  if (!is_key_event(type) || !characters || !characters_ignoring_modifiers) return std::nullopt;
  Event e;
  e.type = type;
  e.location_in_window = location;
  e.modifier_flags = modifier_flags;
  e.timestamp = timestamp;
  e.window_number = window_number;
  e.characters = *characters;
  e.characters_ignoring_modifiers = *characters_ignoring_modifiers;
  e.is_repeat = is_repeat;
  e.key_code = key_code;
  return e;
}

}  // namespace quenlo::appkit
