#include "PixelFormat.h"

#include <cstring>

namespace render {
namespace {

uint8 Luminance(rgb_color c) { return uint8((c.red * 299 + c.green * 587 + c.blue * 114) / 1000); }

uint32 Key15(rgb_color c) { return uint32(c.red >> 3) << 10 | uint32(c.green >> 3) << 5 | uint32(c.blue >> 3); }

uint8 Expand5(uint32 v) { return uint8((v << 3) | (v >> 2)); }
uint8 Expand6(uint32 v) { return uint8((v << 2) | (v >> 4)); }

pixman_indexed_t BuildColorIndexed() {
  pixman_indexed_t indexed{};
  const color_map* map = system_colors();
  indexed.color = 1;
  for (int i = 0; i < 256; ++i) {
    const rgb_color& c = map->color_list[i];
    indexed.rgba[i] = 0xff000000u | uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
  }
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

}  // namespace

uint32 PackColor(color_space space, rgb_color c) {
  const bool transparent = c == B_TRANSPARENT_32_BIT;
  switch (space) {
    case B_CMAP8:
      return transparent ? B_TRANSPARENT_MAGIC_CMAP8 : system_colors()->index_map[Key15(c)];
    case B_GRAY8:
      return Luminance(c);
    case B_RGB15:
      return Key15(c);
    case B_RGBA15:
      return transparent ? B_TRANSPARENT_MAGIC_RGBA15 : Key15(c) | (c.alpha >= 128 ? 0x8000u : 0u);
    case B_RGB16:
      return uint32(c.red >> 3) << 11 | uint32(c.green >> 2) << 5 | uint32(c.blue >> 3);
    case B_RGB24:
      return uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
    case B_RGB32:
    case B_RGBA32:
      return uint32(c.alpha) << 24 | uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
    default:
      return 0;
  }
}

rgb_color UnpackColor(color_space space, const uint8* p) {
  switch (space) {
    case B_CMAP8:
      return system_colors()->color_list[p[0]];
    case B_GRAY8:
      return make_color(p[0], p[0], p[0]);
    case B_RGB15:
    case B_RGBA15: {
      const uint32 v = uint32(p[0]) | uint32(p[1]) << 8;
      const uint8 alpha = space == B_RGB15 || (v & 0x8000) ? 255 : 0;
      return make_color(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), alpha);
    }
    case B_RGB16: {
      const uint32 v = uint32(p[0]) | uint32(p[1]) << 8;
      return make_color(Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31));
    }
    case B_RGB24:
      return make_color(p[2], p[1], p[0]);
    case B_RGB32:
      return make_color(p[2], p[1], p[0], p[3]);
    case B_RGBA32:
      return make_color(p[2], p[1], p[0], p[3]);
    default:
      return make_color(0, 0, 0, 0);
  }
}

pixman_format_code_t PixmanFormat(color_space space) {
  switch (space) {
    case B_CMAP8: return PIXMAN_c8;
    case B_GRAY8: return PIXMAN_g8;
    case B_RGB15: return PIXMAN_x1r5g5b5;
    case B_RGBA15: return PIXMAN_a1r5g5b5;
    case B_RGB16: return PIXMAN_r5g6b5;
    case B_RGB24: return PIXMAN_r8g8b8;
    case B_RGB32: return PIXMAN_x8r8g8b8;
    case B_RGBA32: return PIXMAN_a8r8g8b8;
    default: return pixman_format_code_t(0);
  }
}

const pixman_indexed_t* PixmanIndexed(color_space space) {
  if (space == B_CMAP8) {
    static const pixman_indexed_t colors = BuildColorIndexed();
    return &colors;
  }
  if (space == B_GRAY8) {
    static const pixman_indexed_t greys = BuildGreyIndexed();
    return &greys;
  }
  return nullptr;
}

}  // namespace render
