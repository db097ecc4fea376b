// The screen's contents when no image is given: colour, lines and texture
// everywhere, so that the aperture always shows something.
#pragma once

#include "Surface.h"

namespace host {

// Paints the picture into a B_RGB32 surface, in horizontal bands on up to
// `threads` threads (0: as many as the machine has cores, at most 8). Every
// pixel depends only on its place, so the bands need no coordination.
void PaintBuiltInPicture(const render::Surface& surface, int32 threads = 0);

}  // namespace host
