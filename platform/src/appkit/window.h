#pragma once
// NSWindow as the plug-in meets it: title, frame, level, alpha, represented file, key and main
// status, a content view, a first responder, and the routing of events to views.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "appkit/event.h"
#include "appkit/view.h"

namespace quenlo::appkit {

inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";

// Window levels with AppKit's numbers.
inline constexpr int kNormalWindowLevel = 0;
inline constexpr int kFloatingWindowLevel = 3;
inline constexpr int kModalPanelWindowLevel = 8;

class Window : public Object {
 public:
  // Windows are made by Application::make_window.
  Window(std::shared_ptr<Class> isa, uint64_t number, Rect frame, std::string title);
  ~Window() override;

  uint64_t number() const { return number_; }
  std::string title;
  int level = kNormalWindowLevel;
  double alpha = 1.0;
  std::string represented_filename;
  std::optional<std::string> represented_url;  // representedURL as URL text; none is nil
  bool visible = true;
  bool can_become_key = true;
  // The window server refuses to move this window: a new frame keeps its origin.
  bool immovable = false;

  const Rect& frame() const { return frame_; }
  // Moves (unless it is immovable) and resizes the window; the content view follows the new
  // size.
  void set_frame(Rect frame);
  const std::shared_ptr<View>& content_view() const { return content_view_; }
  void set_content_view(std::shared_ptr<View> view);

  bool is_key() const;
  bool is_main() const;
  void make_key_window();
  void make_key_and_order_front();
  void order_out();

  View* first_responder() const { return first_responder_; }
  // Asks the current responder to resign and the new one to accept, as AppKit does; nullptr
  // makes the window itself first responder. false when either refuses.
  bool make_first_responder(View* view);

  // NSWindow sendEvent:. Mouse events go to the view under the pointer (drags and the release
  // to the view that took the press); a press in a window that is not key reaches the view only
  // when it accepts the first mouse, else it just makes the window key. Key events go to the
  // first responder.
  void send_event(const Event& event);

 private:
  friend class View;
  void view_left_window(View& view);
  uint64_t number_;
  Rect frame_;
  std::shared_ptr<View> content_view_;
  View* first_responder_ = nullptr;
  View* mouse_down_view_ = nullptr;
};

}  // namespace quenlo::appkit
