#pragma once

namespace nv::platform::events {

// Screen points, origin at the top left of the main display, y growing downwards.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  Point origin;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
  // Half-open: the left and top edges belong to the rectangle, the right and bottom do not.
  bool contains(Point p) const {
    return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + width && p.y < origin.y + height;
  }
};

}  // namespace nv::platform::events
