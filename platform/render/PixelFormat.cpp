/*
 * Packing goes through the space's entry in the colour-space table; without one the result is 0.
 */
#include "PixelFormat.h"

#include "ColorSpaceTable.h"

namespace render {

uint32 PackColor(color_space space, rgb_color color) {
  const ColorSpaceTraits* traits = TraitsOf(space);
  return traits != nullptr ? traits->pack(color) : 0;
}

}  // namespace render
