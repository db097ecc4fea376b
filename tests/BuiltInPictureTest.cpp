// The built-in picture, painted in bands on several threads.
#include "BuiltInPicture.h"

#include "Errors.h"
#include "PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The rows of two surfaces of the same size that differ, as "row N" lines.
std::string DifferingRows(const render::Surface& a, const render::Surface& b) {
  std::string rows;
  for (int32 y = 0; y < a.height; ++y) {
    if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width) * 4) != 0) rows += "row " + std::to_string(y) + "\n";
  }
  return rows;
}

TEST(BuiltInPictureTest, BandsOnManyThreadsPaintWhatOneThreadPaints) {
  // Heights that split evenly, unevenly, into fewer bands than threads, and a single row.
  const struct {
    int32 width, height, threads;
  } cases[] = {{640, 512, 4}, {333, 517, 7}, {200, 130, 8}, {97, 1, 3}, {1920, 1080, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.threads));
    render::PixelBuffer one, many;
    ASSERT_EQ(one.Allocate(c.width, c.height, B_RGB32), B_OK);
    ASSERT_EQ(many.Allocate(c.width, c.height, B_RGB32), B_OK);
    std::memset(many.View().bits, 0x5a, size_t(many.View().bytesPerRow) * size_t(c.height));
    host::PaintBuiltInPicture(one.View(), 1);
    host::PaintBuiltInPicture(many.View(), c.threads);
    EXPECT_EQ(DifferingRows(one.View(), many.View()), "");
  }
}

TEST(BuiltInPictureTest, GridLinesAreWhiteAndTheRestIsOpaqueColour) {
  render::PixelBuffer picture;
  ASSERT_EQ(picture.Allocate(300, 200, B_RGB32), B_OK);
  host::PaintBuiltInPicture(picture.View(), 3);
  const render::Surface& s = picture.View();
  auto at = [&](int32 x, int32 y) { return reinterpret_cast<const uint32*>(s.Row(y))[x]; };
  for (const int32 y : {0, 64, 128, 192}) EXPECT_EQ(at(150, y), 0xffffffffu) << "row " << y;
  for (const int32 x : {0, 64, 128, 192, 256}) EXPECT_EQ(at(x, 99), 0xffffffffu) << "column " << x;
  // Off the grid: opaque, not white, and the hue differs on opposite sides of the centre.
  EXPECT_EQ(at(40, 100) >> 24, 0xffu);
  EXPECT_NE(at(40, 100), 0xffffffffu);
  EXPECT_NE(at(40, 100), at(260, 100));
}

}  // namespace
