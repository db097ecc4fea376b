// How a colour is stored in each colour space (from the colour-space table).
#pragma once

#include "GraphicsDefs.h"

#include <cstring>

namespace render {

// The stored value of a colour, in the low bytes of the result. In B_CMAP8
// the system colour map's index; B_TRANSPARENT_32_BIT is stored as the
// space's transparent magic value. 0 for a space the layer does not draw in.
[[nodiscard]] uint32 PackColor(color_space space, rgb_color color);

// Writes a stored value (PackColor's) of `bytes` bytes, 1 to 4, at p.
inline void StoreValue(uint8* p, int32 bytes, uint32 value) {
  switch (bytes) {
    case 1: *p = uint8(value); break;
    case 2: { const uint16 v = uint16(value); std::memcpy(p, &v, 2); break; }
    case 3: p[0] = uint8(value); p[1] = uint8(value >> 8); p[2] = uint8(value >> 16); break;
    case 4: std::memcpy(p, &value, 4); break;
  }
}

}  // namespace render
