// Colours, colour spaces and fill patterns.
#pragma once

#include "SupportDefs.h"

struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;

  constexpr void set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255) { red = r; green = g; blue = b; alpha = a; }
  constexpr bool operator==(const rgb_color&) const = default;
};

[[nodiscard]] constexpr rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255) {
  return {red, green, blue, alpha};
}

// The colour that stands for "transparent" when stored in a bitmap. In each
// colour space it is stored as the magic value below, which no fill with
// black, (0, 0, 0, 0) included, ever produces.
inline constexpr rgb_color B_TRANSPARENT_32_BIT = {0x77, 0x74, 0x77, 0x00};
inline constexpr rgb_color B_TRANSPARENT_COLOR = B_TRANSPARENT_32_BIT;
inline constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xff;
inline constexpr uint16 B_TRANSPARENT_MAGIC_RGBA15 = 0x39ce;
inline constexpr uint32 B_TRANSPARENT_MAGIC_RGBA32 = 0x00777477;

// Values are the platform's. Little-endian forms store blue first:
// B_RGB32 is the bytes B, G, R, A (the 32-bit word 0xAARRGGBB).
enum color_space : uint32 {
  B_NO_COLOR_SPACE = 0x0000,
  B_GRAY1 = 0x0001,
  B_GRAY8 = 0x0002,
  B_RGB24 = 0x0003,
  B_CMAP8 = 0x0004,
  B_RGB16 = 0x0005,   // 5:6:5
  B_RGB32 = 0x0008,
  B_RGB15 = 0x0010,   // x:5:5:5
  B_RGBA15 = 0x2010,  // 1:5:5:5
  B_RGBA32 = 0x2008,
  B_RGB24_BIG = 0x1003,
  B_RGB16_BIG = 0x1005,
  B_RGB32_BIG = 0x1008,
  B_RGB15_BIG = 0x1010,
  B_RGBA15_BIG = 0x3010,
  B_RGBA32_BIG = 0x3008,
  // The layer's own, x:10:10:10 in 32 bits: the pixels of an X display 30
  // bits deep. Nothing draws in it: pictures are converted to it and from it.
  B_RGB30 = 0x0030,
};

// Bytes per pixel of a space the layer draws in; 0 for the others (the
// one-bit and big-endian spaces). Answered by render's colour-space table.
[[nodiscard]] int32 bytes_per_pixel(color_space space);

struct pattern {
  uint8 data[8];
};
inline constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
inline constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};
inline constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};

// The 8-bit colour map: 256 colours and, for each 15-bit colour
// (red << 10 | green << 5 | blue, 5 bits each), the index of the nearest one.
struct color_map {
  int32 id;
  rgb_color color_list[256];
  uint8 inversion_map[256];
  uint8 index_map[32768];
};

// The platform's own colour map, built once.
const color_map* system_colors();
