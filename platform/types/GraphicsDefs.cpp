/*
 * A plain switch gives each drawable space its pixel size; DrawString draws nothing where it
 * yields 0.
 */
#include "GraphicsDefs.h"

#include "Errors.h"

int32 bytes_per_pixel(color_space space) {
  switch (space) {
    case B_CMAP8:
    case B_GRAY8: return 1;
    case B_RGB15:
    case B_RGBA15:
    case B_RGB16: return 2;
    case B_RGB24: return 3;
    case B_RGB32:
    case B_RGBA32: return 4;
    default: return 0;
  }
}

