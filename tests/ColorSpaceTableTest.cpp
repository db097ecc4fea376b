// The colour-space table: each row's way of storing a colour agrees with
// the pixman format it names (pixman reads the stored pixel back as about
// that colour), and the lookups by --depth and by layout find the rows.
#include "ColorSpaceTable.h"

#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The colour pixman reads from one stored pixel of the space, as 0xAARRGGBB.
uint32 ReadBack(const render::ColorSpaceTraits& traits, uint32 stored) {
  uint32 source[1] = {0}, target[1] = {0};
  std::memcpy(source, &stored, size_t(traits.bytesPerPixel));
  pixman_image_t* from = pixman_image_create_bits(traits.pixman, 1, 1, source, 4);
  if (traits.indexed != nullptr) pixman_image_set_indexed(from, traits.indexed());
  pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, target, 4);
  pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, 1, 1);
  pixman_image_unref(from);
  pixman_image_unref(to);
  return target[0];
}

TEST(ColorSpaceTableTest, EachSpaceStoresAColourAsItsPixmanFormatReadsIt) {
  const rgb_color colours[] = {make_color(0, 0, 0), make_color(255, 255, 255), make_color(200, 40, 90),
                               make_color(17, 230, 128), make_color(96, 96, 96)};
  for (const color_space space :
       {B_CMAP8, B_GRAY8, B_RGB15, B_RGBA15, B_RGB16, B_RGB24, B_RGB32, B_RGBA32, B_RGB30}) {
    const render::ColorSpaceTraits* traits = render::TraitsOf(space);
    ASSERT_NE(traits, nullptr) << space;
    EXPECT_EQ(traits->space, space);
    EXPECT_EQ(bytes_per_pixel(space), traits->bytesPerPixel);
    EXPECT_EQ(PIXMAN_FORMAT_BPP(traits->pixman), traits->bytesPerPixel * 8) << space;
    for (const rgb_color& colour : colours) {
      const uint32 shown = ReadBack(*traits, render::PackColor(space, colour));
      // How far a channel may be off: the space's own precision (the 8-bit map and greys are coarse;
      // 10 bits a channel give 8 back exactly).
      const int tolerance = space == B_CMAP8 ? 40 : space == B_GRAY8 ? 255 : space == B_RGB30 ? 0 : 8;
      const int red = int(shown >> 16 & 255), green = int(shown >> 8 & 255), blue = int(shown & 255);
      if (space == B_GRAY8) {
        EXPECT_EQ(red, green);
        EXPECT_EQ(green, blue);
        continue;
      }
      EXPECT_LE(std::abs(red - colour.red), tolerance) << space << " red " << int(colour.red);
      EXPECT_LE(std::abs(green - colour.green), tolerance) << space << " green " << int(colour.green);
      EXPECT_LE(std::abs(blue - colour.blue), tolerance) << space << " blue " << int(colour.blue);
    }
    // A true-colour layout is the pixman format's, and a display with it is matched to it.
    if (traits->redMask != 0) {
      EXPECT_EQ(render::TraitsOfLayout(traits->bytesPerPixel * 8, traits->redMask, traits->greenMask, traits->blueMask),
                traits)
          << space;
      const uint32 white = render::PackColor(space, make_color(255, 255, 255, 255));
      EXPECT_EQ(white & (traits->redMask | traits->greenMask | traits->blueMask),
                traits->redMask | traits->greenMask | traits->blueMask)
          << space << ": white fills every channel's mask";
    }
  }
  EXPECT_EQ(render::TraitsOf(B_RGB32_BIG), nullptr);
  EXPECT_EQ(bytes_per_pixel(B_GRAY1), 0);
}

TEST(ColorSpaceTableTest, EveryDepthNamesOneSpaceAndNothingElseDoes) {
  const struct {
    int depth;
    color_space space;
  } cases[] = {{8, B_CMAP8}, {15, B_RGB15}, {16, B_RGB16}, {32, B_RGB32}};
  for (const auto& c : cases) {
    const render::ColorSpaceTraits* traits = render::TraitsOfDepth(c.depth);
    ASSERT_NE(traits, nullptr) << c.depth;
    EXPECT_EQ(traits->space, c.space) << c.depth;
  }
  // 30 bits are a display's, never the module's.
  for (const int other : {0, 1, 24, 12, 64, 30}) EXPECT_EQ(render::TraitsOfDepth(other), nullptr) << other;
  EXPECT_EQ(render::TraitsOfLayout(24, 0xff0000, 0xff00, 0xff), nullptr) << "three bytes a pixel is not drawn in";
}

}  // namespace
