// The pixel pass of the aperture: wherever the mask holds the background, the
// picture takes the background too; elsewhere it keeps its pixel. Only the
// mask is looked at, never the picture's own value.
#pragma once

#include "GraphicsDefs.h"

// picture and mask have the same layout: length bytes, rows bytesPerRow apart.
// The reference value by space: B_CMAP8 the colour map's index of the
// background; B_RGB32 the 32-bit value 0; every other space the mask's first
// pixel, a corner of the square and so outside the disc.
void ApplyApertureMask(uint8* picture, const uint8* mask, size_t length, int32 bytesPerRow, color_space space,
                       uint8 backgroundIndex);
