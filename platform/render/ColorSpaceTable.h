// Every colour space the layer knows, in one table: how many bytes a pixel
// takes, how a colour is stored, the matching pixman format (and index
// table), the true-colour layout by which a display's visual is matched, the
// wl_shm format of that layout, and the --depth that names it. Each place
// that needs one of these asks the table; none switches over colour spaces.
#pragma once

#include "GraphicsDefs.h"

#include <pixman.h>

namespace render {

struct ColorSpaceTraits {
  color_space space;
  int32 bytesPerPixel;
  // The stored value of a colour, in the low bytes (B_TRANSPARENT_32_BIT as
  // the space's transparent magic value where it has one).
  uint32 (*pack)(rgb_color color);
  pixman_format_code_t pixman;
  const pixman_indexed_t* (*indexed)();  // the 8-bit spaces' index tables, else null
  // A true-colour layout: the channels' masks in a pixel of bytesPerPixel
  // bytes; all 0 for the indexed spaces.
  uint32 redMask, greenMask, blueMask;
  uint32 waylandFormat;  // wl_shm's code for the layout (the protocol's values); kNoWaylandFormat without
  int depth;             // the --depth that chooses it: 8, 15, 16 or 32; 0 for none (the module never runs in it)
};

inline constexpr uint32 kNoWaylandFormat = 0xffffffffu;

// The space's row, or null for one the layer does not draw in (the one-bit
// and big-endian spaces).
[[nodiscard]] const ColorSpaceTraits* TraitsOf(color_space space);

// The row that --depth names, or null for any other depth.
[[nodiscard]] const ColorSpaceTraits* TraitsOfDepth(int depth);

// The true-colour space with the layout, or null: how a display's pixels
// are matched to one of ours.
[[nodiscard]] const ColorSpaceTraits* TraitsOfLayout(int32 bitsPerPixel, uint32 red, uint32 green, uint32 blue);

}  // namespace render
