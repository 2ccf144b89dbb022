/*
 * Ties a content view to its window and routes events into the view tree. Key events go to the
 * first responder, and mouse events to the view that took the press or the one found by hit
 * testing. Both of those views are held as raw pointers, so a view leaving the window has to be
 * forgotten through view_left_window, which View::set_window calls. Key status and ordering are
 * left to the application object.
 */
#include "appkit/window.h"

#include <vector>

#include "appkit/application.h"
#include "appkit/view.h"

namespace quenlo::appkit {

Window::Window(std::shared_ptr<Class> isa, uint64_t number, Rect frame, std::string title_text)
    : Object(std::move(isa)), title(std::move(title_text)), number_(number), frame_(frame) {}

Window::~Window() {
  // The content view may be held elsewhere and outlive the window. This calls back into
  // view_left_window, which works because the members still exist while the destructor body runs.
  if (content_view_) content_view_->set_window(nullptr);
}

void Window::set_frame(Rect frame) {
  if (immovable) frame.origin = frame_.origin;
  frame_ = frame;
  if (content_view_) content_view_->set_frame(Rect{{0, 0}, frame.size});
}

void Window::set_content_view(std::shared_ptr<View> view) {
  expect_main_thread("NSWindow setContentView:");
  if (content_view_) content_view_->set_window(nullptr);
  content_view_ = std::move(view);
  if (!content_view_) return;
  // Runs after content_view_ has taken its reference, so leaving an old superview cannot free the
  // view.
  content_view_->remove_from_superview();
  content_view_->set_frame(Rect{{0, 0}, frame_.size});
  content_view_->set_window(this);
}

bool Window::is_key() const {
  return app().key_window() == this;
}

bool Window::is_main() const {
  return app().main_window() == this;
}

void Window::make_key_window() {
  expect_main_thread("NSWindow makeKeyWindow");
  if (can_become_key) app().set_key_window(this);
}

void Window::make_key_and_order_front() {
  app().order_front(*this);
  make_key_window();
}

void Window::order_out() {
  app().order_out(*this);
}

bool Window::make_first_responder(View* view) {
  expect_main_thread("NSWindow makeFirstResponder:");
  if (view == first_responder_) return true;
  if (first_responder_ != nullptr && !msg_send(*first_responder_, "resignFirstResponder").yes)
    return false;
  // The old responder has already resigned, so if the new view refuses below, the window is left
  // with no view as responder.
  first_responder_ = nullptr;
  if (view == nullptr) return true;
  if (!msg_send(*view, "acceptsFirstResponder").yes) return false;
  if (!msg_send(*view, "becomeFirstResponder").yes) return false;
  first_responder_ = view;
  return true;
}

void Window::view_left_window(View& view) {
  if (first_responder_ == &view) first_responder_ = nullptr;
  if (mouse_down_view_ == &view) mouse_down_view_ = nullptr;
}

namespace {

// performKeyEquivalent: to the view and its subviews, depth first, until one takes it.
bool offer_key_equivalent(View& view, const Message& m) {
  // A handler may remove views: the hold keeps this one alive, and the loop walks a copy of the
  // list.
  auto hold = view.shared_from_this();
  if (msg_send(view, "performKeyEquivalent:", m).yes) return true;
  for (const auto& sub : std::vector<std::shared_ptr<View>>(view.subviews()))
    if (offer_key_equivalent(*sub, m)) return true;
  return false;
}

}  // namespace

void Window::send_event(const Event& event) {
  expect_main_thread("NSWindow sendEvent:");
  Event e = event;
  e.window = this;
  e.window_number = number_;
  Message m;
  m.event = &e;
  std::string_view selector = event_selector(e.type);
  // Key events end here and never reach the hit testing below. A Command key press that no view
  // takes still goes to the first responder.
  if (is_key_event(e.type)) {
    // A key held with Command is first offered to the views as a key equivalent.
    if (e.type == EventType::KeyDown && (e.modifier_flags & kCommandFlag) != 0 && content_view_ &&
        offer_key_equivalent(*content_view_, m))
      return;
    if (first_responder_ == nullptr) return;
    auto hold = first_responder_->shared_from_this();
    msg_send(*first_responder_, selector, m);
    return;
  }
  if (!content_view_) return;
  View* target = nullptr;
  // A press in view A dragged over view B keeps going to A, as does the release. Without a
  // recorded press the pointer position decides.
  if (is_mouse_drag(e.type) || is_mouse_up(e.type)) target = mouse_down_view_;
  if (target == nullptr) target = content_view_->hit_test(e.location_in_window);
  if (is_mouse_up(e.type)) mouse_down_view_ = nullptr;
  if (target == nullptr) return;
  auto hold = target->shared_from_this();
  if (is_mouse_down(e.type)) {
    // A press swallowed here is not recorded in mouse_down_view_. A window that cannot become key
    // skips the question and passes the press on.
    if (!is_key() && can_become_key && !msg_send(*target, "acceptsFirstMouse:", m).yes) {
      make_key_window();  // the first click only activates the window
      return;
    }
    mouse_down_view_ = target;
  }
  msg_send(*target, selector, m);
}

}  // namespace quenlo::appkit
