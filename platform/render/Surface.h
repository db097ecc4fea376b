// A block of pixels in memory: the target or the source of every drawing
// routine. A surface does not own its pixels. Rows are bytesPerRow apart,
// a multiple of 4.
#pragma once

#include "GraphicsDefs.h"
#include "HalfOpenBox.h"

namespace render {

struct Surface {
  uint8* bits = nullptr;
  int32 bytesPerRow = 0;
  int32 width = 0;
  int32 height = 0;
  color_space space = B_NO_COLOR_SPACE;

  [[nodiscard]] bool IsValid() const { return bits != nullptr && width > 0 && height > 0; }
  [[nodiscard]] HalfOpenBox Box() const { return {0, 0, width, height}; }
  [[nodiscard]] uint8* Row(int32 y) const { return bits + size_t(y) * size_t(bytesPerRow); }
};

}  // namespace render
