#pragma once
// Points, sizes and rectangles in AppKit's sense: logical points, origin at the bottom left
// unless the view that owns the coordinates is flipped.
namespace quenlo::appkit {

struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;
  double min_x() const { return origin.x; }
  double min_y() const { return origin.y; }
  double max_x() const { return origin.x + size.width; }
  double max_y() const { return origin.y + size.height; }
  // Half-open, as NSMouseInRect for an unflipped view: the far edges are outside.
  bool contains(Point p) const {
    return p.x >= min_x() && p.x < max_x() && p.y >= min_y() && p.y < max_y();
  }
};

inline Rect make_rect(double x, double y, double w, double h) {
  return Rect{Point{x, y}, Size{w, h}};
}

}  // namespace quenlo::appkit
