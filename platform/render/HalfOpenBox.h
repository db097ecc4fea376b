// An integer box, half-open: it covers the pixels left <= x < right and
// top <= y < bottom. It has the layout of pixman's boxes.
//
// FromRect is the one place where an inclusive float BRect becomes pixels:
// the box starts at floor(left) and is floor(right - left) + 1 pixels wide,
// so the pixel count depends on the rectangle's size only, never on where it
// lies. Integral rectangles cover exactly left..right. Coordinates are
// clamped to +-(2^30 - 1), so that the widest box's width still fits an
// int32, and a NaN edge gives the empty box.
#pragma once

#include "Rect.h"
#include "SupportDefs.h"

#include <algorithm>
#include <cmath>

namespace render {

struct HalfOpenBox {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;   // exclusive
  int32 bottom = 0;  // exclusive

  static constexpr int32 kLimit = (1 << 30) - 1;

  [[nodiscard]] constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  [[nodiscard]] constexpr int32 Width() const { return right - left; }
  [[nodiscard]] constexpr int32 Height() const { return bottom - top; }
  [[nodiscard]] constexpr bool Contains(int32 x, int32 y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  [[nodiscard]] constexpr HalfOpenBox Intersection(const HalfOpenBox& o) const {
    HalfOpenBox r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    return r.IsEmpty() ? HalfOpenBox{} : r;
  }
  [[nodiscard]] constexpr HalfOpenBox Offset(int32 dx, int32 dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  constexpr bool operator==(const HalfOpenBox&) const = default;

  [[nodiscard]] static HalfOpenBox FromRect(const BRect& rect) {
    int32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!Span(rect.left, rect.right, x0, x1) || !Span(rect.top, rect.bottom, y0, y1)) return {};
    return {x0, y0, x1, y1};
  }

  // The inclusive rectangle of the same pixels.
  [[nodiscard]] BRect ToRect() const {
    if (IsEmpty()) return BRect();
    return BRect(float(left), float(top), float(right - 1), float(bottom - 1));
  }

 private:
  static bool Span(float first, float last, int32& begin, int32& end) {
    if (std::isnan(first) || std::isnan(last) || last < first) return false;
    const double extent = double(last) - double(first);
    if (std::isnan(extent)) return false;  // both edges at the same infinity
    const double start = Floor(std::clamp(double(first), -double(kLimit), double(kLimit)));
    const double count = Floor(std::min(extent, 2.0 * kLimit)) + 1.0;
    begin = int32(start);
    end = int32(std::min(start + count, double(kLimit)));
    return end > begin;
  }

  // std::floor of a value within +-2^31, exactly. Without SSE4.1's rounding
  // instruction (the baseline processor has none) std::floor is a long
  // sequence, and every drawing call converts a few edges.
  static double Floor(double value) {
    const auto truncated = double(int64(value));
    return truncated > value ? truncated - 1.0 : truncated;
  }
};

}  // namespace render
