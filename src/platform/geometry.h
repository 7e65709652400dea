// Screen geometry in pixels.
#pragma once

namespace quarnel {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // Right and Bottom are left + width and top + height: left 10 and width 5 give Right 15, and an
  // empty rect has Right equal to left.
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const Rect&) const = default;
};

}  // namespace quarnel
