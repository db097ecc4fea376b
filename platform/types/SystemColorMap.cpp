// The platform's 8-bit colour map:
//   0..215    a 6 x 6 x 6 colour cube, index 36 r + 6 g + b, levels 0, 51, ... 255
//             (so index 0 is black and 215 is white);
//   216..254  39 greys between black and white;
//   255       B_TRANSPARENT_MAGIC_CMAP8, shown as B_TRANSPARENT_32_BIT and never
//             chosen as the nearest colour.
#include "GraphicsDefs.h"

#include <algorithm>

namespace {

int Expand5(int value) { return (value << 3) | (value >> 2); }

color_map BuildSystemColors() {
  color_map map{};
  map.id = 1;
  for (int index = 0; index < 216; ++index) {
    map.color_list[index] =
        make_color(uint8(index / 36 * 51), uint8(index / 6 % 6 * 51), uint8(index % 6 * 51));
  }
  for (int grey = 0; grey < 39; ++grey) {
    const auto level = uint8((grey + 1) * 255 / 40);
    map.color_list[216 + grey] = make_color(level, level, level);
  }
  map.color_list[B_TRANSPARENT_MAGIC_CMAP8] = B_TRANSPARENT_32_BIT;

  // The nearest cube colour rounds each component to its nearest level. A
  // grey's distance grows with the square of its level's distance from the
  // components' mean, so the nearest grey is one of the two whose levels
  // enclose the mean; the darker one wins a tie, and the cube colour wins a
  // tie with a grey.
  auto distance = [](const rgb_color& c, int red, int green, int blue) {
    const int dr = red - c.red, dg = green - c.green, db = blue - c.blue;
    return dr * dr + dg * dg + db * db;
  };
  // For every sum of three components, the first grey whose level is at least their mean.
  int firstGreyAbove[3 * 255 + 1];
  for (int sum = 0, grey = 0; sum <= 3 * 255; ++sum) {
    while (grey < 39 && map.color_list[216 + grey].red * 3 < sum) ++grey;
    firstGreyAbove[sum] = grey;
  }
  for (int key = 0; key < 32768; ++key) {
    const int red = Expand5(key >> 10), green = Expand5((key >> 5) & 31), blue = Expand5(key & 31);
    auto level = [](int value) { return (value + 25) / 51; };
    int best = level(red) * 36 + level(green) * 6 + level(blue);
    int bestDistance = distance(map.color_list[best], red, green, blue);
    const int above = firstGreyAbove[red + green + blue];
    for (int grey = std::max(above - 1, 0); grey <= std::min(above, 38); ++grey) {
      const int d = distance(map.color_list[216 + grey], red, green, blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = 216 + grey;
      }
    }
    map.index_map[key] = uint8(best);
  }
  for (int index = 0; index < 256; ++index) {
    const rgb_color& c = map.color_list[index];
    const int key = ((255 - c.red) >> 3) << 10 | ((255 - c.green) >> 3) << 5 | ((255 - c.blue) >> 3);
    map.inversion_map[index] = map.index_map[key];
  }
  return map;
}

}  // namespace

const color_map* system_colors() {
  static const color_map map = BuildSystemColors();
  return &map;
}
