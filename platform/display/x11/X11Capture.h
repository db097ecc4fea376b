// Reads a part of a drawable (the root window, or a pixmap someone filled)
// into a surface, in bands through one small image: only that much fresh
// memory is touched on either side, and each band is still in cache when it
// is copied on. On an 8-bit display the server's pixels go through its
// colour map.
#pragma once

#include "HalfOpenBox.h"
#include "Surface.h"
#include "X11Connection.h"

#include <string>

namespace display::x11 {

// Copies `area` of the drawable (in its coordinates) to (atX, atY) in the
// surface; what lies beyond the drawable is black. False with the reason
// when the server refused or does not answer.
bool CaptureDrawable(Connection& connection, unsigned long drawable, render::HalfOpenBox area,
                     const render::Surface& into, int32 atX, int32 atY, std::string& problem);

}  // namespace display::x11
