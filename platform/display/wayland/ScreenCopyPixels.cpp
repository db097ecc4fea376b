#include "ScreenCopyPixels.h"

#include <wayland-client-protocol.h>

#include <cstddef>

namespace display::wayland {
namespace {

bool Wide(uint32 format) {
  return format == WL_SHM_FORMAT_XRGB2101010 || format == WL_SHM_FORMAT_ARGB2101010 ||
         format == WL_SHM_FORMAT_XBGR2101010 || format == WL_SHM_FORMAT_ABGR2101010;
}
bool Swapped(uint32 format) {
  return format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888 ||
         format == WL_SHM_FORMAT_XBGR2101010 || format == WL_SHM_FORMAT_ABGR2101010;
}

// Where a pixel of the copied buffer (width x height, rows upright) shows on
// an output with that wl_output transform. The compositor drew the buffer
// turned for the monitor, so to be seen as the output shows them its
// contents are turned a quarter clockwise for each step (90, 180, 270), then
// mirrored left to right (the flipped transforms).
struct Placement {
  int32 x, y;
};
Placement ShownAt(int32 transform, int32 width, int32 height, int32 x, int32 y) {
  Placement at{x, y};
  switch (transform & 3) {
    case 1: at = {height - 1 - y, x}; break;
    case 2: at = {width - 1 - x, height - 1 - y}; break;
    case 3: at = {y, width - 1 - x}; break;
    default: break;
  }
  if ((transform & WL_OUTPUT_TRANSFORM_FLIPPED) != 0) at.x = ((transform & 1) != 0 ? height : width) - 1 - at.x;
  return at;
}

}  // namespace

bool ReadableScreenCopyFormat(uint32 format) {
  return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
         format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888 || Wide(format);
}

void PlaceScreenCopy(const ScreenCopy& copy, int32 transform, const render::Surface& into) {
  const bool swapped = Swapped(copy.format);
  const bool wide = Wide(copy.format);
  const auto opaque = [swapped, wide](uint32 p) {
    // 10 bits a channel: the top 8 of each, which is what 8-bit content was widened from.
    if (wide) p = (p >> 22 & 0xff) << 16 | (p >> 12 & 0xff) << 8 | (p >> 2 & 0xff);
    return 0xff000000u | (swapped ? (p & 0xff) << 16 | (p & 0xff00) | (p >> 16 & 0xff) : p & 0xffffff);
  };
  for (uint32 y = 0; y < copy.height; ++y) {
    const auto* from = reinterpret_cast<const uint32*>(static_cast<const uint8*>(copy.pixels) +
                                                       size_t(copy.inverted ? copy.height - 1 - y : y) * copy.stride);
    // A buffer row goes to a row or a column of the picture: from where
    // its first pixel shows, a fixed step on for each next one.
    const Placement first = ShownAt(transform, int32(copy.width), int32(copy.height), 0, int32(y));
    const Placement next = ShownAt(transform, int32(copy.width), int32(copy.height), 1, int32(y));
    auto* to = reinterpret_cast<uint32*>(into.Row(first.y)) + first.x;
    const ptrdiff_t step = ptrdiff_t(next.y - first.y) * (into.bytesPerRow / 4) + (next.x - first.x);
    if (step == 1) {  // as a rule: a row left as it is, which the compiler can vectorise
      for (uint32 x = 0; x < copy.width; ++x) to[x] = opaque(from[x]);
    } else {
      for (uint32 x = 0; x < copy.width; ++x) to[ptrdiff_t(x) * step] = opaque(from[x]);
    }
  }
}

}  // namespace display::wayland
