#pragma once
// NSView: an object of a view class with a frame in its superview's coordinates, subviews in
// back-to-front order, the window it is in, and the few per-view settings the plug-in touches.
// Views are held by shared_ptr; when the last holder lets go, the view is sent `dealloc` and
// then freed, so a class's dealloc method runs as it does in AppKit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/geometry.h"
#include "appkit/objc.h"

namespace quenlo::appkit {

class Window;

// What a view shows, as a host or a test looks at it: RGBA rows top to bottom, in pixels.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class View : public Object {
 public:
  using Object::Object;
  ~View() override;

  const Rect& frame() const { return frame_; }
  void set_frame(Rect frame);
  Rect bounds() const { return Rect{{0, 0}, frame_.size}; }
  View* superview() const { return superview_; }
  Window* window() const { return window_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }

  // The view is placed on top of its siblings.
  void add_subview(std::shared_ptr<View> child);
  void remove_from_superview();

  bool is_flipped();
  // Window coordinates (origin bottom left, y up) into this view's coordinates and back.
  Point convert_from_window(Point p);
  Point convert_to_window(Point p);
  // One step: the superview's coordinates (window coordinates for a view without one) into
  // this view's, and back.
  Point convert_from_superview(Point p);
  Point convert_to_superview(Point p);
  // The deepest view under a point given in this view's superview's coordinates, asking each
  // view's `hitTest:`; nullptr when none.
  View* hit_test(Point in_superview);

  std::vector<std::string> dragged_types;
  bool wants_best_resolution_surface = false;
  bool needs_display = false;
  // What the view drew last (cacheDisplayInRect:toBitmapImageRep:); empty for views that draw
  // nothing of their own.
  std::function<std::optional<Bitmap>()> contents;
  // Frames an OpenGL view has presented (flushBuffer).
  uint64_t presented_frames = 0;

 private:
  friend class Window;
  void set_window(Window* window);
  Rect frame_{};
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
};

// alloc + initWithFrame: of a registered view class; the view is sent `dealloc` when freed.
std::shared_ptr<View> make_view(const std::shared_ptr<Class>& cls, Rect frame);

// A readable tree of class names, one view per line, indented by depth.
std::string describe_view_tree(const View& root);

}  // namespace quenlo::appkit
