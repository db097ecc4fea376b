// On an 8-bit display, the layer's 256 colours as the server's pixel values
// in a window's colour map: each gets the nearest colour the map can give.
#pragma once

#include "HalfOpenBox.h"
#include "Surface.h"

#include <X11/Xlib.h>

namespace display::x11 {

class ServerColorMap {
 public:
  void Allocate(::Display* display, Colormap colormap);
  // Rewrites the box of a B_CMAP8 surface from the layer's indices to the server's pixels.
  void ToServerPixels(const render::Surface& target, const render::HalfOpenBox& box) const;
  [[nodiscard]] uint8 ServerPixel(uint8 index) const { return fServerPixel[index]; }

 private:
  uint8 fServerPixel[256] = {};
};

}  // namespace display::x11
