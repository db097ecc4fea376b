// How large a screen or a picture zulp takes: every buffer of a run (the
// screen, the snapshot, the backing store) is this size, so the bound is on
// the pixels in all, checked before any memory is given or a file decoded.
#pragma once

#include "PixelBuffer.h"

#include <cstdint>
#include <string>

namespace host {

constexpr int64_t kMaxScreenSide = render::PixelBuffer::kMaxDimension;
constexpr int64_t kMaxScreenPixels = int64_t(8192) * 8192;

// The largest aperture: its square is as wide as the widest screen.
constexpr double kMaxRadius = double(kMaxScreenSide) / 2;

// A radius the command line takes (NaN fails too); a stored one must also be a pixel at least.
[[nodiscard]] constexpr bool FitsRadiusLimits(double radius) { return radius > 0 && radius <= kMaxRadius; }

[[nodiscard]] constexpr bool FitsScreenLimits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxScreenSide && height <= kMaxScreenSide &&
         width * height <= kMaxScreenPixels;
}

// What is said of a size past them: "is WxH pixels; zulp takes at most ...".
[[nodiscard]] inline std::string BeyondScreenLimits(int64_t width, int64_t height) {
  return "is " + std::to_string(width) + "x" + std::to_string(height) + " pixels; zulp takes at most " +
         std::to_string(kMaxScreenSide) + " a side and " + std::to_string(kMaxScreenPixels) + " in all";
}

}  // namespace host
