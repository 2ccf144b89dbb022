/*
 * Keeps the view tree consistent as views are added, moved and freed, and converts points between
 * a view, its superview and the window. A parent owns its subviews through shared pointers, while
 * the links up to the superview and the window are raw, so the code here has to update them. A
 * change of window runs down through the subtree. Flipping and hit testing are asked for by
 * message, so a view's class decides them.
 */
#include "appkit/view.h"

#include <algorithm>

#include "appkit/application.h"
#include "appkit/window.h"

namespace quenlo::appkit {

View::~View() {
  // The link up is a raw pointer, and a subview held elsewhere can outlive this view.
  for (auto& sub : subviews_) sub->superview_ = nullptr;
}

void View::set_frame(Rect frame) {
  frame_ = frame;
  needs_display = true;
}

void View::add_subview(std::shared_ptr<View> child) {
  expect_main_thread("NSView addSubview:");
  if (!child || child.get() == this) return;
  std::shared_ptr<View> keep = child;  // removing it from an old superview must not free it
  // Also covers a child already in this view: it is taken out and appended again, which brings it
  // to the front.
  keep->remove_from_superview();
  keep->superview_ = this;
  subviews_.push_back(keep);
  keep->set_window(window_);
}

void View::remove_from_superview() {
  expect_main_thread("NSView removeFromSuperview");
  View* parent = superview_;
  if (parent == nullptr) return;
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [this](const auto& v) { return v.get() == this; });
  if (it == parent->subviews_.end()) return;
  std::shared_ptr<View> keep = *it;  // lives until the window has let go of it
  parent->subviews_.erase(it);
  superview_ = nullptr;
  set_window(nullptr);
}

void View::set_window(Window* window) {
  if (window_ == window) return;
  Message m;
  m.object = window;
  // Sent before window_ changes, so a handler that calls window() still gets the old one.
  msg_send(*this, "viewWillMoveToWindow:", m);
  if (window_ != nullptr) window_->view_left_window(*this);
  window_ = window;
  for (auto& sub : subviews_) sub->set_window(window);
}

bool View::is_flipped() {
  return msg_send(*this, "isFlipped").yes;
}

Point View::convert_from_superview(Point p) {
  bool parent_flipped = superview_ != nullptr && superview_->is_flipped();
  double h = frame_.size.height;
  // With origin y 20, height 100 and p.y 50, an unflipped parent gives 30 from the bottom, which a
  // flipped view reports as 70.
  double from_bottom = parent_flipped ? h - (p.y - frame_.origin.y) : p.y - frame_.origin.y;
  return Point{p.x - frame_.origin.x, is_flipped() ? h - from_bottom : from_bottom};
}

Point View::convert_to_superview(Point p) {
  bool parent_flipped = superview_ != nullptr && superview_->is_flipped();
  double h = frame_.size.height;
  double from_bottom = is_flipped() ? h - p.y : p.y;
  return Point{p.x + frame_.origin.x, parent_flipped ? frame_.origin.y + (h - from_bottom)
                                                     : frame_.origin.y + from_bottom};
}

Point View::convert_from_window(Point p) {
  // Recurses to the outermost view first, then applies one step per level on the way back down.
  if (superview_ != nullptr) p = superview_->convert_from_window(p);
  return convert_from_superview(p);
}

Point View::convert_to_window(Point p) {
  p = convert_to_superview(p);
  return superview_ != nullptr ? superview_->convert_to_window(p) : p;
}

View* View::hit_test(Point in_superview) {
  Message m;
  m.point = in_superview;
  return static_cast<View*>(msg_send(*this, "hitTest:", m).object);
}

std::shared_ptr<View> make_view(const std::shared_ptr<Class>& cls, Rect frame) {
  expect_main_thread("NSView initWithFrame:");
  std::shared_ptr<View> view(new View(cls), [](View* v) {
    // The message goes out before the delete, so the class's method still finds an intact view.
    msg_send(*v, "dealloc");
    delete v;
  });
  view->set_frame(frame);
  return view;
}

namespace {

void describe(const View& view, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += view.class_name();
  out += '\n';
  for (const auto& sub : view.subviews()) describe(*sub, depth + 1, out);
}

}  // namespace

std::string describe_view_tree(const View& root) {
  std::string out;
  describe(root, 0, out);
  return out;
}

}  // namespace quenlo::appkit
