#include "Painter.h"

#include "PixelBuffer.h"
#include "PixelFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using render::HalfOpenBox;
using testing_support::PixelAt;

// The ellipse as rows of '#' (filled) and '.' (left alone).
std::vector<std::string> Ellipse(int32 width, int32 height) {
  render::PixelBuffer buffer;
  EXPECT_EQ(buffer.Allocate(width + 4, height + 4, B_CMAP8), 0);
  const HalfOpenBox box{2, 2, 2 + width, 2 + height};
  render::FillEllipse(buffer.View(), box, buffer.View().Box(), {1, 0, B_SOLID_HIGH});
  std::vector<std::string> rows;
  for (int32 y = 0; y < height + 4; ++y) {
    std::string row;
    for (int32 x = 0; x < width + 4; ++x) row += PixelAt(buffer.View(), x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(PainterTest, EllipseOfSmallExactSizes) {
  EXPECT_EQ(Ellipse(1, 1), (std::vector<std::string>{".....", ".....", "..#..", ".....", "....."}));
  EXPECT_EQ(Ellipse(2, 2),
            (std::vector<std::string>{"......", "......", "..##..", "..##..", "......", "......"}));
  EXPECT_EQ(Ellipse(4, 4), (std::vector<std::string>{"........", "........", "...##...", "..####..", "..####..",
                                                      "...##...", "........", "........"}));
  EXPECT_EQ(Ellipse(6, 3), (std::vector<std::string>{"..........", "..........", "...####...", "..######..",
                                                      "...####...", "..........", ".........."}));
}

TEST(PainterTest, EllipseIsSymmetricAndInscribed) {
  for (const auto& [width, height] : {std::pair{40, 40}, {200, 200}, {10, 10}, {33, 17}, {7, 50}}) {
    const std::vector<std::string> rows = Ellipse(width, height);
    int filled = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
      ASSERT_EQ(rows[y], std::string(rows[y].rbegin(), rows[y].rend())) << width << "x" << height << " row " << y;
      ASSERT_EQ(rows[y], rows[rows.size() - 1 - y]) << width << "x" << height;
      for (size_t x = 0; x < rows[y].size(); ++x) {
        if (rows[y][x] != '#') continue;
        ++filled;
        ASSERT_TRUE(x >= 2 && x < size_t(width + 2) && y >= 2 && y < size_t(height + 2)) << "outside its box";
      }
    }
    // Touches all four sides of its box in the middle.
    EXPECT_EQ(rows[2 + size_t(height) / 2][2], '#');
    EXPECT_EQ(rows[2][2 + size_t(width) / 2], '#');
    const double area = 3.14159265 * width * height / 4;
    EXPECT_NEAR(filled, area, 0.06 * area + 4) << width << "x" << height;
  }
}

// Clipped, an ellipse is the whole one's pixels that lie in the clip: the
// rows of its upper and lower halves are found from the clip alone.
TEST(PainterTest, AClippedEllipseIsTheWholeOneWithinTheClip) {
  const HalfOpenBox boxes[] = {{2, 2, 42, 42}, {2, 2, 35, 19}, {2, 2, 9, 52}, {2, 2, 3, 3}};
  const HalfOpenBox clips[] = {
      {0, 0, 60, 12},  {0, 10, 60, 60}, {0, 20, 60, 24}, {0, 18, 60, 19}, {0, 10, 60, 11},
      {10, 0, 20, 60}, {-9, -9, 3, 3},  {0, 100, 60, 200}, {5, 5, 6, 6},
  };
  for (const HalfOpenBox& box : boxes) {
    render::PixelBuffer whole, clipped;
    ASSERT_EQ(whole.Allocate(60, 60, B_CMAP8), 0);
    ASSERT_EQ(clipped.Allocate(60, 60, B_CMAP8), 0);
    render::FillEllipse(whole.View(), box, whole.View().Box(), {1, 0, B_SOLID_HIGH});
    for (const HalfOpenBox& clip : clips) {
      std::memset(clipped.View().bits, 0, clipped.Length());
      render::FillEllipse(clipped.View(), box, clip, {1, 0, B_SOLID_HIGH});
      for (int32 y = 0; y < 60; ++y)
        for (int32 x = 0; x < 60; ++x) {
          const uint32 expected = clip.Contains(x, y) ? PixelAt(whole.View(), x, y) : 0;
          ASSERT_EQ(PixelAt(clipped.View(), x, y), expected)
              << box.Width() << "x" << box.Height() << " clipped to " << clip.left << "," << clip.top << " - "
              << clip.right << "," << clip.bottom << ", at " << x << "," << y;
        }
    }
  }
}

TEST(PainterTest, FillIsClippedToClipAndSurface) {
  render::PixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(8, 8, B_RGB16), 0);
  render::FillBox(buffer.View(), {-5, -5, 100, 100}, {2, 3, 6, 5}, {0xabcd, 0, B_SOLID_HIGH});
  for (int32 y = 0; y < 8; ++y)
    for (int32 x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      ASSERT_EQ(PixelAt(buffer.View(), x, y), inside ? 0xabcdu : 0u) << x << "," << y;
    }
}

// Solid fills, and a pattern whose rows are each solid, at every pixel size:
// each pixel of the box gets its row's value in full, and no byte around the
// box changes.
TEST(PainterTest, FillsWriteTheirBoxAtEveryPixelSize) {
  constexpr pattern kStripes = {{0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0}};
  const struct {
    color_space space;
    uint32 high, low;
  } spaces[] = {{B_CMAP8, 0x17, 0x2a}, {B_RGB16, 0xabcd, 0x1234}, {B_RGB24, 0xa1b2c3, 0x0d0e0f},
                {B_RGB32, 0xff102030, 0x80405060}};
  const struct {
    const char* name;
    pattern fill;
    bool highOnEvenRows, highOnOddRows;
  } inks[] = {{"high", B_SOLID_HIGH, true, true}, {"low", B_SOLID_LOW, false, false}, {"stripes", kStripes, true, false}};
  constexpr uint32 kAround = 0x5a5a5a5a;
  const HalfOpenBox box{3, 2, 9, 7};
  for (const auto& s : spaces)
    for (const auto& ink : inks) {
      render::PixelBuffer buffer;
      ASSERT_EQ(buffer.Allocate(12, 9, s.space), 0);
      const render::Surface surface = buffer.View();
      for (int32 y = 0; y < surface.height; ++y) std::memset(surface.Row(y), 0x5a, size_t(surface.bytesPerRow));
      render::FillBox(surface, box, surface.Box(), {s.high, s.low, ink.fill});
      const uint32 mask = bytes_per_pixel(s.space) == 4 ? 0xffffffffu : (1u << (8 * bytes_per_pixel(s.space))) - 1;
      for (int32 y = 0; y < surface.height; ++y)
        for (int32 x = 0; x < surface.width; ++x) {
          const bool high = y % 2 == 0 ? ink.highOnEvenRows : ink.highOnOddRows;
          const uint32 want = box.Contains(x, y) ? (high ? s.high : s.low) : kAround & mask;
          ASSERT_EQ(PixelAt(surface, x, y), want) << ink.name << " in space " << s.space << " at " << x << "," << y;
        }
    }
}

TEST(PainterTest, PatternsUseHighAndLow) {
  render::PixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(8, 2, B_CMAP8), 0);
  render::FillBox(buffer.View(), buffer.View().Box(), buffer.View().Box(), {7, 3, B_MIXED_COLORS});
  EXPECT_EQ(PixelAt(buffer.View(), 0, 0), 7u);  // 0xaa: bit 7 set
  EXPECT_EQ(PixelAt(buffer.View(), 1, 0), 3u);
  EXPECT_EQ(PixelAt(buffer.View(), 0, 1), 3u);  // 0x55
  EXPECT_EQ(PixelAt(buffer.View(), 1, 1), 7u);
}

TEST(PainterTest, CopyWithinOneSurfaceGoesTheRightWayForEveryOverlap) {
  // Source and target may be the same surface: a copy shifted any way reads
  // every source pixel before it is overwritten.
  for (const color_space space : testing_support::kDrawnSpaces) {
    for (const auto& [dx, dy] : {std::pair{3, 2}, {-3, -2}, {3, -2}, {-3, 2}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      render::PixelBuffer surface, original;
      ASSERT_EQ(surface.Allocate(40, 30, space), 0);
      ASSERT_EQ(original.Allocate(40, 30, space), 0);
      // A picture in which every pixel differs from its neighbours.
      for (int32 y = 0; y < 30; ++y)
        for (int32 x = 0; x < 40; ++x) {
          const render::HalfOpenBox pixel{x, y, x + 1, y + 1};
          const uint32 value = render::PackColor(space, make_color(uint8(x * 6), uint8(y * 8), uint8((x + y) * 3)));
          render::FillBox(surface.View(), pixel, pixel, {value, 0, B_SOLID_HIGH});
          render::FillBox(original.View(), pixel, pixel, {value, 0, B_SOLID_HIGH});
        }
      const render::HalfOpenBox from{5, 5, 35, 25};
      render::CopyPixels(surface.View(), from.Offset(dx, dy), surface.View().Box(), surface.View(), from);
      for (int32 y = 0; y < 30; ++y)
        for (int32 x = 0; x < 40; ++x) {
          const bool copied = from.Offset(dx, dy).Contains(x, y);
          const uint32 want = copied ? PixelAt(original.View(), x - dx, y - dy) : PixelAt(original.View(), x, y);
          ASSERT_EQ(PixelAt(surface.View(), x, y), want) << "space " << space << ", shift " << dx << "," << dy
                                                          << " at " << x << "," << y;
        }
    }
  }
}

// Copies between 32 and 30 bits (an X display at depth 30: its pixels read,
// the frames put) take the pixels pixman's conversion gives, at any offset
// and clip, and leave the rest of the target alone.
TEST(PainterTest, CopiesBetween32And30BitsConvertAsPixmanDoes) {
  struct Space {
    color_space space;
    pixman_format_code_t format;
  };
  const Space bits32{B_RGB32, PIXMAN_x8r8g8b8}, bits30{B_RGB30, PIXMAN_x2r10g10b10};
  struct Case {
    HalfOpenBox target, source, clip;
  };
  const Case cases[] = {
      {{0, 0, 37, 23}, {0, 0, 37, 23}, {0, 0, 41, 29}},
      {{5, 3, 30, 20}, {2, 1, 27, 18}, {0, 0, 41, 29}},
      {{-4, -2, 33, 21}, {0, 0, 37, 23}, {1, 1, 40, 28}},
      {{10, 9, 41, 29}, {0, 0, 31, 20}, {12, 0, 39, 25}},
  };
  std::mt19937 random(30);
  for (const auto& [from, to] : {std::pair{bits32, bits30}, {bits30, bits32}}) {
    render::PixelBuffer source, target, expected;
    ASSERT_EQ(source.Allocate(37, 23, from.space), 0);
    ASSERT_EQ(target.Allocate(41, 29, to.space), 0);
    ASSERT_EQ(expected.Allocate(41, 29, to.space), 0);
    for (int32 y = 0; y < 23; ++y)
      for (int32 x = 0; x < 37; ++x) reinterpret_cast<uint32*>(source.View().Row(y))[x] = uint32(random());
    for (const Case& c : cases) {
      for (const render::PixelBuffer* buffer : {&target, &expected}) {
        for (int32 y = 0; y < 29; ++y)
          for (int32 x = 0; x < 41; ++x) reinterpret_cast<uint32*>(buffer->View().Row(y))[x] = 0x12345678u;
      }
      render::CopyPixels(target.View(), c.target, c.clip, source.View(), c.source);
      // pixman's own, over the part of the copy that lands in the clip and reads the source.
      const int32 dx = c.target.left - c.source.left, dy = c.target.top - c.source.top;
      const HalfOpenBox area = c.target.Intersection(c.clip).Intersection(expected.View().Box())
                                   .Intersection(c.source.Intersection(source.View().Box()).Offset(dx, dy));
      pixman_image_t* fromImage = pixman_image_create_bits(from.format, 37, 23,
                                                           reinterpret_cast<uint32_t*>(source.View().bits), 37 * 4);
      pixman_image_t* toImage = pixman_image_create_bits(to.format, 41, 29,
                                                         reinterpret_cast<uint32_t*>(expected.View().bits), 41 * 4);
      pixman_image_composite32(PIXMAN_OP_SRC, fromImage, nullptr, toImage, area.left - dx, area.top - dy, 0, 0,
                               area.left, area.top, area.Width(), area.Height());
      pixman_image_unref(fromImage);
      pixman_image_unref(toImage);
      EXPECT_EQ(std::memcmp(target.View().bits, expected.View().bits, expected.Length()), 0)
          << "space " << from.space << " to " << to.space << ", a copy to " << c.target.left << "," << c.target.top;
    }
  }
}

// The source pixel a scaled copy puts at the target's pixel `at` along one
// axis: the one whose half-open span (k, k + 1] holds the sample point
// from + (at - to + 1/2) * fromLength / toLength, held to the surface's
// edge pixels. Worked out exactly, in whole numbers (box sides are under
// 2^31, so no step passes 2^63).
int32 SampledPixel(int32 at, int32 to, int32 toLength, int32 from, int32 fromLength, int32 size) {
  const uint64 numerator = (2 * uint64(int64(at) - to) + 1) * uint64(fromLength), denominator = 2 * uint64(toLength);
  const int64 sampled = from + int64((numerator + denominator - 1) / denominator) - 1;
  return int32(std::clamp<int64>(sampled, 0, size - 1));
}

// Scaled copies sample the nearest source pixel exactly, however far the
// boxes reach past either surface and however large the scale: a zoom far
// past what fits a 16.16 fixed-point transform, a source box far outside
// the source, a copy within one surface.
TEST(PainterTest, AScaledCopyTakesTheNearestSourcePixelAtAnyScaleAndPlace) {
  struct Case {
    const char* name;
    HalfOpenBox target, source;
    bool sameSurface;
  };
  const Case cases[] = {
      {"twice the size", {0, 0, 16, 16}, {0, 0, 8, 8}, false},
      {"half the size", {2, 2, 6, 6}, {0, 0, 8, 8}, false},
      {"seven into three", {1, 1, 4, 4}, {0, 0, 7, 7}, false},
      {"three into seven", {3, 2, 10, 9}, {1, 1, 4, 4}, false},
      {"past the target's edges", {-5, -3, 11, 13}, {0, 0, 8, 8}, false},
      {"twenty thousand times, a boundary mid-target", {-39992, -39995, 40008, 40005}, {2, 2, 6, 6}, false},
      {"a million times", {-2000000, -2000000, 2000000, 2000000}, {0, 0, 4, 4}, false},
      {"a source box far left of the source", {0, 0, 16, 16}, {-100000, 0, -99992, 8}, false},
      {"a source box far right and below", {0, 0, 16, 16}, {99990, 50000, 100002, 50012}, false},
      {"a million times smaller", {0, 0, 16, 16}, {-8000000, -4, 8000000, 12}, false},
      {"within one surface, growing", {0, 0, 16, 16}, {2, 2, 10, 10}, true},
      {"within one surface, shrinking", {4, 4, 9, 9}, {0, 0, 16, 16}, true},
  };
  // Each copy into every space from the same space, and, but within one
  // surface, from another (a source pixel converted as an unscaled copy
  // converts it).
  for (const color_space space : testing_support::kDrawnSpaces) {
    for (const bool otherSpace : {false, true}) {
      const color_space sourceSpace = !otherSpace ? space : space == B_RGB32 ? B_RGB16 : B_RGB32;
      for (const Case& c : cases) {
        if (otherSpace && c.sameSurface) continue;
        // Pictures in which every pixel differs from its neighbours: the
        // target's, and the source's (the target's own for a copy within it).
        render::PixelBuffer target, original, source, converted;
        ASSERT_EQ(target.Allocate(16, 16, space), 0);
        ASSERT_EQ(original.Allocate(16, 16, space), 0);
        ASSERT_EQ(source.Allocate(16, 16, sourceSpace), 0);
        ASSERT_EQ(converted.Allocate(1, 1, space), 0);
        const auto paint = [](const render::Surface& surface, uint8 tone) {
          for (int32 y = 0; y < 16; ++y)
            for (int32 x = 0; x < 16; ++x) {
              const HalfOpenBox pixel{x, y, x + 1, y + 1};
              const uint32 value = render::PackColor(surface.space, make_color(uint8(x * 16), uint8(y * 16), tone));
              render::FillBox(surface, pixel, pixel, {value, 0, B_SOLID_HIGH});
            }
        };
        paint(target.View(), 40);
        paint(original.View(), 40);
        paint(source.View(), c.sameSurface ? 40 : 200);
        const auto sourcePixel = [&](int32 x, int32 y) {
          render::CopyPixels(converted.View(), {0, 0, 1, 1}, {0, 0, 1, 1}, source.View(), {x, y, x + 1, y + 1});
          return PixelAt(converted.View(), 0, 0);
        };
        const HalfOpenBox clip{1, 0, 15, 16};  // a column at each side left alone
        render::CopyPixels(target.View(), c.target, clip, c.sameSurface ? target.View() : source.View(), c.source);
        std::string wrong;
        for (int32 y = 0; y < 16 && wrong.empty(); ++y)
          for (int32 x = 0; x < 16 && wrong.empty(); ++x) {
            const bool copied = c.target.Contains(x, y) && clip.Contains(x, y);
            const int32 sx = SampledPixel(x, c.target.left, c.target.Width(), c.source.left, c.source.Width(), 16);
            const int32 sy = SampledPixel(y, c.target.top, c.target.Height(), c.source.top, c.source.Height(), 16);
            const uint32 want = copied ? sourcePixel(sx, sy) : PixelAt(original.View(), x, y);
            if (PixelAt(target.View(), x, y) != want) {
              wrong = "at " + std::to_string(x) + "," + std::to_string(y) +
                      (copied ? ", not source pixel " + std::to_string(sx) + "," + std::to_string(sy)
                              : ", outside the copy");
            }
          }
        EXPECT_EQ(wrong, "") << c.name << ", space " << space << " from " << sourceSpace;
      }
    }
  }
}

}  // namespace
