// The platform's 8-bit colour map and its lookup of the nearest colour.
#include "GraphicsDefs.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Squared distance over red, green and blue, alpha left out; it ranks colours as the true distance
// would, and its maximum, 3 * 255 * 255 = 195075, fits an int.
int Distance(const rgb_color& a, int red, int green, int blue) {
  const int dr = red - a.red, dg = green - a.green, db = blue - a.blue;
  return dr * dr + dg * dg + db * db;
}

TEST(SystemColorMapTest, EveryFifteenBitColourMapsToItsNearestEntry) {
  const color_map* map = system_colors();
  int wrong = 0;
  for (int key = 0; key < 32768; ++key) {
    // Each five-bit channel widens to eight bits by repeating its top three bits below it, so 0
    // stays 0, 16 becomes 132 and 31 becomes 255.
    const int red = (key >> 10) << 3 | (key >> 12), green = ((key >> 5) & 31) << 3 | ((key >> 7) & 7),
              blue = (key & 31) << 3 | ((key >> 2) & 7);
    int nearest = INT_MAX;
    for (int index = 0; index < 255; ++index) nearest = std::min(nearest, Distance(map->color_list[index], red, green, blue));
    const uint8 chosen = map->index_map[key];
    // Distances are compared, not indexes, so any of several equally near entries passes.
    if (chosen == B_TRANSPARENT_MAGIC_CMAP8 || Distance(map->color_list[chosen], red, green, blue) != nearest) {
      if (++wrong <= 5) ADD_FAILURE() << "key " << key << " (" << red << ", " << green << ", " << blue << ") maps to " << int(chosen);
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SystemColorMapTest, CubeCornersAndGreysMapToThemselves) {
  const color_map* map = system_colors();
  auto key = [](const rgb_color& c) { return (c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3); };
  EXPECT_EQ(map->index_map[key(make_color(0, 0, 0))], 0);
  // The expected indexes count six levels a channel, red * 36 + green * 6 + blue: white is 180 +
  // 30 + 5 = 215.
  EXPECT_EQ(map->index_map[key(make_color(255, 255, 255))], 215);
  EXPECT_EQ(map->index_map[key(make_color(255, 0, 0))], 180);
  // A mid grey that no cube level matches is one of the greys.
  const uint8 grey = map->index_map[key(make_color(128, 128, 128))];
  EXPECT_GE(grey, 216);
  EXPECT_LT(grey, 255);
}

}  // namespace
