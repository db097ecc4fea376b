/*
 * Works out each pixel from its position alone: the angle around the centre gives the hue, the
 * distance a brightness, and a checker and white grid lines go over both.
 */
#include "BuiltInPicture.h"

#include <cmath>
#include <cstring>

namespace host {

void PaintBuiltInPicture(const render::Surface& surface) {
  const double cx = surface.width / 2.0, cy = surface.height / 2.0;
  for (int32 y = 0; y < surface.height; ++y) {
    auto* row = reinterpret_cast<uint32*>(surface.Row(y));
    for (int32 x = 0; x < surface.width; ++x) {
      // Hue turns around the centre, brightness waves outwards.
      const double angle = std::atan2(y - cy, x - cx);
      const double distance = std::hypot(x - cx, y - cy);
      // The factor stays between 0.5 and 1, so a ring dims the colour by half at most.
      const double wave = 0.75 + 0.25 * std::cos(distance / 9.0);
      double r = 0.5 + 0.5 * std::cos(angle), g = 0.5 + 0.5 * std::cos(angle - 2.094), b = 0.5 + 0.5 * std::cos(angle + 2.094);
      r *= wave;
      g *= wave;
      b *= wave;
      // A checker of 16 pixels and a grid every 64.
      if (((x >> 4) ^ (y >> 4)) & 1) {
        r = r * 0.8 + 0.1;
        g = g * 0.8 + 0.1;
        b = b * 0.8 + 0.1;
      }
      if (x % 64 == 0 || y % 64 == 0) r = g = b = 1.0;
      // Clamping comes before rounding, so a channel fits its eight bits and can't spill into its
      // neighbour.
      const auto channel = [](double v) { return uint32(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255)); };
      row[x] = 0xff000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
    }
  }
}

}  // namespace host
