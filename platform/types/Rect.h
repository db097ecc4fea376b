// A rectangle with float edges. Both edges are inclusive: (0, 0, 39, 39)
// covers 40 by 40 pixels, and (0, 0, -1, -1) covers none. Which pixels a
// rectangle with fractional edges covers is decided in one place,
// render::HalfOpenBox::FromRect.
#pragma once

#include "Point.h"

#include <algorithm>

// Keeps four edges exactly as given: nothing sorts or clamps them, so a rectangle may have its
// right edge below its left one. IsValid tells such an empty rectangle from one with an area to
// cover, and the default value is empty. Intersection relies on this to express "no overlap".
class BRect {
 public:
  float left = 0.0f;
  float top = 0.0f;
  float right = -1.0f;
  float bottom = -1.0f;

  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  constexpr BRect(BPoint leftTop, BPoint rightBottom)
      : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

  constexpr void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }

  [[nodiscard]] constexpr bool IsValid() const { return left <= right && top <= bottom; }
  // The distance between the edges, one less than the pixels covered: (0, 0, 39, 39) has width 39
  // and covers 40 columns.
  [[nodiscard]] constexpr float Width() const { return right - left; }
  [[nodiscard]] constexpr float Height() const { return bottom - top; }
  [[nodiscard]] constexpr BPoint LeftTop() const { return {left, top}; }
  [[nodiscard]] constexpr BPoint RightBottom() const { return {right, bottom}; }
  [[nodiscard]] constexpr BPoint LeftBottom() const { return {left, bottom}; }
  [[nodiscard]] constexpr BPoint RightTop() const { return {right, top}; }

  // Changing forms.
  constexpr void OffsetBy(float dx, float dy) { left += dx; right += dx; top += dy; bottom += dy; }
  constexpr void OffsetBy(BPoint delta) { OffsetBy(delta.x, delta.y); }
  // Moves by the difference to the present corner, so the size stays: (101, 101, 140, 140) taken
  // to (0, 0) becomes (0, 0, 39, 39).
  constexpr void OffsetTo(float x, float y) { OffsetBy(x - left, y - top); }
  constexpr void OffsetTo(BPoint where) { OffsetTo(where.x, where.y); }
  // Both sides move, so the width changes by twice dx. Negative values grow the rectangle; too
  // large an inset crosses the edges and leaves it invalid.
  constexpr void InsetBy(float dx, float dy) { left += dx; right -= dx; top += dy; bottom -= dy; }

  // Copying forms.
  [[nodiscard]] constexpr BRect OffsetByCopy(float dx, float dy) const { BRect r = *this; r.OffsetBy(dx, dy); return r; }
  [[nodiscard]] constexpr BRect OffsetToCopy(float x, float y) const { BRect r = *this; r.OffsetTo(x, y); return r; }
  [[nodiscard]] constexpr BRect InsetByCopy(float dx, float dy) const { BRect r = *this; r.InsetBy(dx, dy); return r; }

  // Intersection and union.
  [[nodiscard]] constexpr BRect operator&(const BRect& o) const {
    // Disjoint rectangles give crossed edges: (0, 0, 9, 9) and (20, 0, 29, 9) yield (20, 0, 9, 9),
    // which IsValid rejects.
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  [[nodiscard]] constexpr BRect operator|(const BRect& o) const {
    // An empty operand still counts with its edges: the default rectangle joined with (5, 5, 9, 9)
    // gives (0, 0, 9, 9).
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  // Inclusive edges make a shared edge an overlap: (0, 0, 9, 9) and (9, 0, 19, 9) meet in (9, 0,
  // 9, 9).
  [[nodiscard]] constexpr bool Intersects(const BRect& o) const { return (*this & o).IsValid(); }
  [[nodiscard]] constexpr bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  [[nodiscard]] constexpr bool Contains(const BRect& o) const {
    return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
  }
  constexpr bool operator==(const BRect& other) const = default;
};
