/*
 * Maps the 256 system colours to pixel values of a server colour map, then turns drawn indices
 * into those pixels in place. Allocate has to run first, as until then the table sends each index
 * to pixel 0. A box goes through ToServerPixels once per drawing: a second pass would take server
 * pixels for indices.
 */
#include "X11ColorMap.h"

#include "GraphicsDefs.h"

namespace display::x11 {

namespace {

// The entry of a full colour map nearest to a colour.
uint8 NearestEntry(const XColor (&entries)[256], const XColor& wanted) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    // The shift cuts 16-bit differences to at most 256 either way, so the sum of squares stays
    // below 200000 and fits a 32-bit long.
    const long red = (long(entries[i].red) - wanted.red) >> 8, green = (long(entries[i].green) - wanted.green) >> 8,
               blue = (long(entries[i].blue) - wanted.blue) >> 8;
    const long distance = red * red + green * green + blue * blue;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return uint8(best);
}

}  // namespace

void ServerColorMap::Allocate(::Display* display, Colormap colormap) {
  const color_map* map = system_colors();
  XColor entries[256];
  bool queried = false;
  for (int i = 0; i < 256; ++i) {
    XColor color{};
    // Times 257 spreads 8 bits over X's 16: 255 becomes 65535 and 0 stays 0.
    color.red = uint16(map->color_list[i].red * 257);
    color.green = uint16(map->color_list[i].green * 257);
    color.blue = uint16(map->color_list[i].blue * 257);
    if (XAllocColor(display, colormap, &color)) {
      fServerPixel[i] = uint8(color.pixel);
      continue;
    }
    // A full map gives no new colour: the nearest of those it holds.
    if (!queried) {
      for (int entry = 0; entry < 256; ++entry) entries[entry].pixel = unsigned(entry);
      XQueryColors(display, colormap, entries, 256);
      queried = true;
    }
    fServerPixel[i] = NearestEntry(entries, color);
  }
}

void ServerColorMap::ToServerPixels(const render::Surface& target, const render::HalfOpenBox& box) const {
  for (int32 y = box.top; y < box.bottom; ++y) {
    uint8* row = target.Row(y);
    for (int32 x = box.left; x < box.right; ++x) row[x] = fServerPixel[row[x]];
  }
}

}  // namespace display::x11
