// The screen's contents when no image is given: colour, lines and texture
// everywhere, so that the aperture always shows something.
#pragma once

#include "Surface.h"

namespace host {

// Paints the picture into a B_RGB32 surface.
void PaintBuiltInPicture(const render::Surface& surface);

}  // namespace host
