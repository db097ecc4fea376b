// What a screenshot shows inside an area: black, or the expected picture
// through one disc; shared by the tests on real displays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

struct DiscCheck {
  int lit = 0;
  int wrong = 0;
  double centreX = 0, centreY = 0;
  double farthest = 0;
};

template <typename Expected>
DiscCheck CheckDisc(const std::vector<uint32_t>& shot, int width, int left, int top, int right, int bottom,
                    Expected expected, int tolerance) {
  DiscCheck check;
  std::vector<std::pair<int, int>> points;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const uint32_t pixel = shot[size_t(y) * size_t(width) + size_t(x)];
      if (pixel == 0) continue;
      const uint32_t want = expected(x, y);
      const int difference = std::abs(int(pixel >> 16) - int(want >> 16)) +
                             std::abs(int(pixel >> 8 & 255) - int(want >> 8 & 255)) +
                             std::abs(int(pixel & 255) - int(want & 255));
      if (difference > 3 * tolerance) ++check.wrong;
      ++check.lit;
      check.centreX += x;
      check.centreY += y;
      points.emplace_back(x, y);
    }
  if (check.lit == 0) return check;
  check.centreX /= check.lit;
  check.centreY /= check.lit;
  for (const auto& [x, y] : points) check.farthest = std::max(check.farthest, std::hypot(x + 0.5 - check.centreX, y + 0.5 - check.centreY));
  return check;
}

