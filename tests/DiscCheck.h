// What a screenshot shows inside an area: black, or the expected picture
// through one disc; shared by the tests on real displays.
#pragma once

#include "PixelBuffer.h"
#include "PngFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The picture the --image tests hand zulp, unlike any desktop: its colour at
// (x, y), and a 1024 x 768 PNG of it; false with the reason in `error`.
inline uint32_t ImagePicture(int x, int y) {
  return uint32_t((x * 3) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | 32u;
}
inline bool WriteImagePicture(const std::string& path, std::string& error) {
  render::PixelBuffer pixels;
  if (pixels.Allocate(1024, 768, B_RGB32) != 0) {
    error = "no memory for the picture";
    return false;
  }
  for (int32 y = 0; y < 768; ++y)
    for (int32 x = 0; x < 1024; ++x) reinterpret_cast<uint32*>(pixels.View().Row(y))[x] = 0xff000000u | ImagePicture(x, y);
  return host::WritePng(path, pixels.View(), error);
}

// The depths besides 24 bits that the display tests run zulp at, and how far
// (per channel) a pixel of the disc may stray from the picture at each.
struct OtherDepth {
  const char* depth;
  int tolerance;
};
inline constexpr OtherDepth kOtherDepths[] = {{"16", 8}, {"15", 8}, {"8", 40}};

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

