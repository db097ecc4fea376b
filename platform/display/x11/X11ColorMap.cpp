#include "X11ColorMap.h"

#include "GraphicsDefs.h"

namespace display::x11 {

void ServerColorMap::Allocate(::Display* display, Colormap colormap) {
  const color_map* map = system_colors();
  for (int i = 0; i < 256; ++i) {
    XColor color{};
    color.red = uint16(map->color_list[i].red * 257);
    color.green = uint16(map->color_list[i].green * 257);
    color.blue = uint16(map->color_list[i].blue * 257);
    fServerPixel[i] = XAllocColor(display, colormap, &color) ? uint8(color.pixel) : uint8(i);
  }
}

void ServerColorMap::ToServerPixels(const render::Surface& target, const render::HalfOpenBox& box) const {
  for (int32 y = box.top; y < box.bottom; ++y) {
    uint8* row = target.Row(y);
    for (int32 x = box.left; x < box.right; ++x) row[x] = fServerPixel[row[x]];
  }
}

}  // namespace display::x11
