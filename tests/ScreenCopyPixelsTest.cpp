// A screen copy's pixels put where the output shows them: under every
// wl_output transform, with rows either way up and padded, and in each
// format's channels.
#include "ScreenCopyPixels.h"

#include "Errors.h"
#include "PixelBuffer.h"

#include <wayland-client-protocol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using display::wayland::PlaceScreenCopy;
using display::wayland::ReadableScreenCopyFormat;
using display::wayland::ScreenCopy;

// A picture as rows of 0xRRGGBB.
using Rows = std::vector<std::vector<uint32_t>>;

// The picture turned a quarter counter-clockwise, and mirrored left to right.
Rows TurnedCounterClockwise(const Rows& picture) {
  const size_t height = picture.size(), width = picture.front().size();
  Rows turned(width, std::vector<uint32_t>(height));
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) turned[width - 1 - x][y] = picture[y][x];
  return turned;
}
Rows Mirrored(Rows picture) {
  for (auto& row : picture) std::reverse(row.begin(), row.end());
  return picture;
}

// Lays the rows out as a wl_shm buffer would hold them: `pad` more pixels of
// junk at the end of each row, and the last row first when inverted.
std::vector<uint32_t> BufferOf(const Rows& rows, size_t pad, bool inverted) {
  std::vector<uint32_t> memory;
  for (size_t n = 0; n < rows.size(); ++n) {
    const auto& row = rows[inverted ? rows.size() - 1 - n : n];
    memory.insert(memory.end(), row.begin(), row.end());
    memory.insert(memory.end(), pad, 0xdeadbeefu);
  }
  return memory;
}

Rows Placed(const std::vector<uint32_t>& memory, const ScreenCopy& layout, int32 transform, size_t width,
            size_t height) {
  render::PixelBuffer into;
  EXPECT_EQ(into.Allocate(int32(width), int32(height), B_RGB32), B_OK);
  ScreenCopy copy = layout;
  copy.pixels = memory.data();
  PlaceScreenCopy(copy, transform, into.View());
  Rows placed(height, std::vector<uint32_t>(width));
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) placed[y][x] = reinterpret_cast<const uint32_t*>(into.View().Row(int32(y)))[x];
  return placed;
}

TEST(ScreenCopyPixelsTest, EveryTransformWithRowsEitherWayUpShowsThePictureAsTheOutputShowedIt) {
  // What the output shows, 3 x 2. The compositor draws it for the monitor
  // mirrored (the flipped transforms), then turned a quarter counter-clockwise
  // for each step of 90 degrees; the copy holds the monitor's pixels.
  const Rows shown = {{0x010203, 0x040506, 0x070809}, {0x0a0b0c, 0x0d0e0f, 0x101112}};
  Rows opaque = shown;
  for (auto& row : opaque)
    for (uint32_t& pixel : row) pixel |= 0xff000000u;
  for (int32 transform = WL_OUTPUT_TRANSFORM_NORMAL; transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270; ++transform) {
    Rows monitor = (transform & WL_OUTPUT_TRANSFORM_FLIPPED) != 0 ? Mirrored(shown) : shown;
    for (int32 quarter = 0; quarter < (transform & 3); ++quarter) monitor = TurnedCounterClockwise(monitor);
    for (const bool inverted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "transform " << transform << (inverted ? ", rows bottom up" : ""));
      constexpr size_t kPad = 2;
      const size_t width = monitor.front().size(), height = monitor.size();
      const ScreenCopy layout{nullptr, WL_SHM_FORMAT_XRGB8888, uint32(width), uint32(height),
                              uint32((width + kPad) * 4), inverted};
      EXPECT_EQ(Placed(BufferOf(monitor, kPad, inverted), layout, transform, 3, 2), opaque);
    }
  }
}

TEST(ScreenCopyPixelsTest, EachReadableFormatGivesTheColourOpaqueWhateverItsAlphaOrPadBits) {
  // 0x129ae7, in each format's order; 10 bits a channel give their top 8,
  // whatever the 2 below them hold.
  struct Case {
    uint32 format;
    uint32_t pixel;
  };
  const Case cases[] = {
      {WL_SHM_FORMAT_XRGB8888, 0xab129ae7u},
      {WL_SHM_FORMAT_ARGB8888, 0x00129ae7u},
      {WL_SHM_FORMAT_XBGR8888, 0xabe79a12u},
      {WL_SHM_FORMAT_ABGR8888, 0x40e79a12u},
      {WL_SHM_FORMAT_XRGB2101010, 3u << 30 | 0x04bu << 20 | 0x26bu << 10 | 0x39fu},
      {WL_SHM_FORMAT_ARGB2101010, 0u << 30 | 0x048u << 20 | 0x268u << 10 | 0x39cu},
      {WL_SHM_FORMAT_XBGR2101010, 1u << 30 | 0x39fu << 20 | 0x26bu << 10 | 0x04bu},
      {WL_SHM_FORMAT_ABGR2101010, 2u << 30 | 0x39eu << 20 | 0x26au << 10 | 0x04au},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format);
    EXPECT_TRUE(ReadableScreenCopyFormat(c.format));
    const ScreenCopy layout{nullptr, c.format, 1, 1, 4, false};
    EXPECT_EQ(Placed({c.pixel}, layout, WL_OUTPUT_TRANSFORM_NORMAL, 1, 1), Rows{{0xff129ae7u}});
  }
  for (const uint32 other : {WL_SHM_FORMAT_RGB565, WL_SHM_FORMAT_BGR888, WL_SHM_FORMAT_RGBX8888, WL_SHM_FORMAT_C8}) {
    EXPECT_FALSE(ReadableScreenCopyFormat(other)) << "format 0x" << std::hex << other;
  }
}

}  // namespace
