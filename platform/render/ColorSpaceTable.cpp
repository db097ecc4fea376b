/*
 * Answers questions about a colour space from one constant table, searched row by row by space, by
 * depth or by channel layout. Each row carries a pack function that turns a colour into its stored
 * value, and the two 8-bit rows also carry a function that hands out a pixman index table. Those
 * tables are built on first request and then shared. A search that finds no row gives null, which
 * bytes_per_pixel turns into 0.
 */
#include "ColorSpaceTable.h"

#include <cstring>
#include <iterator>

namespace render {
namespace {

bool IsTransparent(rgb_color c) { return c == B_TRANSPARENT_32_BIT; }

// The weights add up to 1000, so white stays 255 and the result fits a byte.
uint8 Luminance(rgb_color c) { return uint8((c.red * 299 + c.green * 587 + c.blue * 114) / 1000); }

// Five bits a channel with red on top, so a key is below 32768 and can index a colour map.
uint32 Key15(rgb_color c) { return uint32(c.red >> 3) << 10 | uint32(c.green >> 3) << 5 | uint32(c.blue >> 3); }

// The top bits are repeated below, so that the range stays full: 31 gives 248 | 7 = 255, and 0
// stays 0.
uint8 Expand5(uint32 v) { return uint8((v << 3) | (v >> 2)); }

uint32 PackCmap8(rgb_color c) {
  // Transparency is tested first, because the key drops alpha and would find an ordinary colour.
  return IsTransparent(c) ? B_TRANSPARENT_MAGIC_CMAP8 : system_colors()->index_map[Key15(c)];
}
uint32 PackGray8(rgb_color c) { return Luminance(c); }
uint32 PackRgb15(rgb_color c) { return Key15(c); }
uint32 PackRgba15(rgb_color c) {
  // Alpha shrinks to one bit: 128 sets it, 127 leaves it clear.
  return IsTransparent(c) ? B_TRANSPARENT_MAGIC_RGBA15 : Key15(c) | (c.alpha >= 128 ? 0x8000u : 0u);
}
uint32 PackRgb16(rgb_color c) { return uint32(c.red >> 3) << 11 | uint32(c.green >> 2) << 5 | uint32(c.blue >> 3); }
// Blue is in the lowest byte, which FillRun24 writes first.
uint32 PackRgb24(rgb_color c) { return uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue; }
uint32 PackRgb32(rgb_color c) { return uint32(c.alpha) << 24 | uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue; }
// 8 bits widened to 10, so that 255 is 1023 and the top 8 bits give the colour back.
uint32 Widen(uint8 v) { return uint32(v) << 2 | uint32(v) >> 6; }
uint32 PackRgb30(rgb_color c) { return Widen(c.red) << 20 | Widen(c.green) << 10 | Widen(c.blue); }

pixman_indexed_t BuildColorIndexed() {
  pixman_indexed_t indexed{};
  const color_map* map = system_colors();
  indexed.color = 1;
  for (int i = 0; i < 256; ++i) {
    const rgb_color& c = map->color_list[i];
    // Each palette entry is made opaque, whatever alpha the system's colour has.
    indexed.rgba[i] = 0xff000000u | uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
  }
  // The copy below takes the whole map, so both arrays must have the same size in bytes.
  static_assert(sizeof indexed.ent == sizeof map->index_map);
  std::memcpy(indexed.ent, map->index_map, sizeof indexed.ent);
  return indexed;
}

pixman_indexed_t BuildGreyIndexed() {
  pixman_indexed_t indexed{};
  indexed.color = 0;
  for (uint32 i = 0; i < 256; ++i) indexed.rgba[i] = 0xff000000u | i << 16 | i << 8 | i;
  for (uint32 key = 0; key < 32768; ++key) {
    indexed.ent[key] = Luminance(make_color(Expand5(key >> 10), Expand5((key >> 5) & 31), Expand5(key & 31)));
  }
  return indexed;
}

const pixman_indexed_t* ColorIndexed() {
  // Built once, on the first call, even with several threads; the address stays valid for later
  // callers.
  static const pixman_indexed_t colors = BuildColorIndexed();
  return &colors;
}

const pixman_indexed_t* GreyIndexed() {
  static const pixman_indexed_t greys = BuildGreyIndexed();
  return &greys;
}

// wl_shm's codes: the protocol's XRGB8888 and ARGB8888, and the fourcc
// codes of RG16 (5:6:5) and XR15 (x:5:5:5).
constexpr uint32 kShmXrgb8888 = 1, kShmArgb8888 = 0, kShmRgb565 = 0x36314752, kShmXrgb1555 = 0x35315258;

// Masks of 0 keep a row out of TraitsOfLayout: B_RGBA32 has them, so a 32-bit display layout finds
// B_RGB32.
constexpr ColorSpaceTraits kTable[] = {
    {B_CMAP8, 1, PackCmap8, PIXMAN_c8, ColorIndexed, 0, 0, 0, kNoWaylandFormat, 8},
    {B_GRAY8, 1, PackGray8, PIXMAN_g8, GreyIndexed, 0, 0, 0, kNoWaylandFormat, 0},
    {B_RGB15, 2, PackRgb15, PIXMAN_x1r5g5b5, nullptr, 0x7c00, 0x3e0, 0x1f, kShmXrgb1555, 15},
    {B_RGBA15, 2, PackRgba15, PIXMAN_a1r5g5b5, nullptr, 0, 0, 0, kNoWaylandFormat, 0},
    {B_RGB16, 2, PackRgb16, PIXMAN_r5g6b5, nullptr, 0xf800, 0x7e0, 0x1f, kShmRgb565, 16},
    {B_RGB24, 3, PackRgb24, PIXMAN_r8g8b8, nullptr, 0, 0, 0, kNoWaylandFormat, 0},
    {B_RGB32, 4, PackRgb32, PIXMAN_x8r8g8b8, nullptr, 0xff0000, 0xff00, 0xff, kShmXrgb8888, 32},
    {B_RGBA32, 4, PackRgb32, PIXMAN_a8r8g8b8, nullptr, 0, 0, 0, kShmArgb8888, 0},
    {B_RGB30, 4, PackRgb30, PIXMAN_x2r10g10b10, nullptr, 0x3ff00000, 0xffc00, 0x3ff, kNoWaylandFormat, 0},
};

}  // namespace

const ColorSpaceTraits* TraitsOf(color_space space) {
  for (const ColorSpaceTraits& traits : kTable) {
    if (traits.space == space) return &traits;
  }
  return nullptr;
}

const ColorSpaceTraits* TraitsOfDepth(int depth) {
  for (const ColorSpaceTraits& traits : kTable) {
    // Rows that no depth chooses hold 0, so a depth of 0 must not match them.
    if (depth != 0 && traits.depth == depth) return &traits;
  }
  return nullptr;
}

const ColorSpaceTraits* TraitsOfLayout(int32 bitsPerPixel, uint32 red, uint32 green, uint32 blue) {
  for (const ColorSpaceTraits& traits : kTable) {
    // Without the test for 0, a query of 8 bits with empty masks would find B_CMAP8. The masks
    // tell apart spaces of equal size: at 16 bits, red 0x7c00 belongs to B_RGB15 and 0xf800 to
    // B_RGB16.
    if (traits.redMask != 0 && traits.bytesPerPixel * 8 == bitsPerPixel &&
        traits.redMask == red && traits.greenMask == green && traits.blueMask == blue) {
      return &traits;
    }
  }
  return nullptr;
}

}  // namespace render

// The platform's call, answered from the table.
int32 bytes_per_pixel(color_space space) {
  // The fills and PixelBuffer::Allocate take 0 as a space they cannot handle and stop there.
  const render::ColorSpaceTraits* traits = render::TraitsOf(space);
  return traits != nullptr ? traits->bytesPerPixel : 0;
}
