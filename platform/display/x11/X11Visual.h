// Which of the layer's colour spaces an X visual is, by class, depth, bits
// per pixel and masks: any visual of the display, not only the default one.
#pragma once

#include "GraphicsDefs.h"

#include <X11/Xlib.h>

namespace display::x11 {

// The bits a pixel of that depth takes in an image; 0 when the server has no such format.
[[nodiscard]] int BitsPerPixel(::Display* display, int depth);

// B_NO_COLOR_SPACE for a visual the layer cannot draw in.
[[nodiscard]] color_space SpaceOfVisual(::Display* display, Visual* visual, int depth);

}  // namespace display::x11
