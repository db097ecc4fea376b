/*
 * Maps an X visual to a colour space. SpaceOfVisual fetches the server's record of the visual and
 * the pixel size for its depth, and SpaceOfLayout decides from them: colour masks are looked up in
 * a table, while 8-bit indexed and grey classes become B_CMAP8.
 */
#include "X11Visual.h"

#include "ColorSpaceTable.h"

#include <X11/Xutil.h>

namespace display::x11 {
namespace {

color_space SpaceOfLayout(const XVisualInfo& info, int bitsPerPixel) {
  if (info.c_class == TrueColor || info.c_class == DirectColor) {
    const render::ColorSpaceTraits* traits =
        render::TraitsOfLayout(bitsPerPixel, uint32(info.red_mask), uint32(info.green_mask), uint32(info.blue_mask));
    return traits != nullptr ? traits->space : B_NO_COLOR_SPACE;
  }
  if ((info.c_class == PseudoColor || info.c_class == StaticColor || info.c_class == GrayScale ||
       info.c_class == StaticGray) && bitsPerPixel == 8) {
    return B_CMAP8;
  }
  return B_NO_COLOR_SPACE;
}

}  // namespace

// Storage can be wider than depth: 24-bit pixels commonly take 32 bits.
int BitsPerPixel(::Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

color_space SpaceOfVisual(::Display* display, Visual* visual, int depth) {
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(visual);
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  if (found == nullptr) return B_NO_COLOR_SPACE;
  // A visual id names one visual, so the first record suffices; with another depth its masks would
  // not describe the pixels.
  const color_space space = found[0].depth == depth ? SpaceOfLayout(found[0], BitsPerPixel(display, depth))
                                                    : B_NO_COLOR_SPACE;
  XFree(found);
  return space;
}

}  // namespace display::x11
