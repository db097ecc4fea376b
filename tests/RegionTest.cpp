#include "Region.h"

#include "AnyCoordinate.h"
#include "RegionAlgebra.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int kGrid = 48;
using Pixels = std::bitset<kGrid * kGrid>;

Pixels Cover(const BRegion& region) {
  Pixels pixels;
  for (int32 i = 0; i < region.CountRects(); ++i) {
    const clipping_rect r = region.RectAtInt(i);
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x) pixels.set(size_t(y * kGrid + x));
  }
  return pixels;
}

Pixels Cover(const BRect& rect) {
  Pixels pixels;
  for (int y = int(rect.top); y <= int(rect.bottom); ++y)
    for (int x = int(rect.left); x <= int(rect.right); ++x) pixels.set(size_t(y * kGrid + x));
  return pixels;
}

// Disjoint, banded, sorted, no touching runs in a band, no two touching
// bands with the same runs.
void ExpectCanonical(const BRegion& region) {
  int32 area = 0;
  int32 bandStart = 0;
  for (int32 i = 0; i < region.CountRects(); ++i) {
    const clipping_rect r = region.RectAtInt(i);
    ASSERT_LE(r.left, r.right);
    ASSERT_LE(r.top, r.bottom);
    area += (r.right - r.left + 1) * (r.bottom - r.top + 1);
    if (i == 0) continue;
    const clipping_rect p = region.RectAtInt(i - 1);
    if (p.top == r.top) {
      ASSERT_EQ(p.bottom, r.bottom) << "a band shares top and bottom";
      ASSERT_LT(p.right + 1, r.left) << "runs of a band are sorted and do not touch";
      continue;
    }
    ASSERT_GT(r.top, p.bottom) << "bands lie top to bottom without overlap";
    if (r.top == p.bottom + 1) {
      // Compare the band that just ended with the one that starts here.
      int32 next = i;
      while (next < region.CountRects() && region.RectAtInt(next).top == r.top) ++next;
      bool same = next - i == i - bandStart;
      for (int32 k = 0; same && k < i - bandStart; ++k) {
        same = region.RectAtInt(bandStart + k).left == region.RectAtInt(i + k).left &&
               region.RectAtInt(bandStart + k).right == region.RectAtInt(i + k).right;
      }
      ASSERT_FALSE(same) << "touching bands with the same runs would be one band";
    }
    bandStart = i;
  }
  EXPECT_EQ(size_t(area), Cover(region).count()) << "rectangles are disjoint";
}

BRect RandomRect(std::mt19937& random) {
  std::uniform_int_distribution<int> coordinate(0, kGrid - 1);
  int x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
  return BRect(float(std::min(x0, x1)), float(std::min(y0, y1)), float(std::max(x0, x1)), float(std::max(y0, y1)));
}

TEST(RegionTest, RandomOperationsMatchPerPixelReference) {
  // Short runs stay in the small form; long ones grow past it into the
  // general engine. Both must give the same canonical form.
  for (const int operations : {4, 12, 60}) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      std::mt19937 random(seed * 7919u + unsigned(operations));
      BRegion region;
      Pixels reference;
      for (int step = 0; step < operations; ++step) {
        const BRect rect = RandomRect(random);
        switch (random() % 3) {
          case 0: region.Include(rect); reference |= Cover(rect); break;
          case 1: region.Exclude(rect); reference &= ~Cover(rect); break;
          case 2: {
            BRegion other;
            other.Include(rect);
            other.Include(RandomRect(random));
            const Pixels otherPixels = Cover(other);
            region.IntersectWith(&other);
            reference &= otherPixels;
            break;
          }
        }
        ASSERT_EQ(Cover(region), reference) << "seed " << seed << " step " << step;
        ExpectCanonical(region);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RegionTest, RegionOperandsMatchReference) {
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    BRegion a, b;
    for (int i = 0; i < 1 + round % 9; ++i) a.Include(RandomRect(random));
    for (int i = 0; i < 1 + round % 7; ++i) b.Include(RandomRect(random));
    const Pixels pa = Cover(a), pb = Cover(b);

    BRegion unionAB = a, difference = a, intersection = a;
    unionAB.Include(&b);
    difference.Exclude(&b);
    intersection.IntersectWith(&b);
    ASSERT_EQ(Cover(unionAB), pa | pb);
    ASSERT_EQ(Cover(difference), pa & ~pb);
    ASSERT_EQ(Cover(intersection), pa & pb);
    ExpectCanonical(unionAB);
    ExpectCanonical(difference);
    ExpectCanonical(intersection);
  }
}

TEST(RegionTest, SquareLessShiftedSquareGivesTheUncoveredBand) {
  // The erase region of a frame step: last frame's square less this frame's.
  BRegion region;
  region.MakeEmpty();
  region.Include(BRect(100, 100, 139, 139));
  region.Exclude(BRect(102, 99, 141, 138));
  ASSERT_EQ(region.CountRects(), 2);
  const clipping_rect first = region.RectAtInt(0), second = region.RectAtInt(1);
  EXPECT_EQ((std::array{first.left, first.top, first.right, first.bottom}), (std::array{100, 100, 101, 138}));
  EXPECT_EQ((std::array{second.left, second.top, second.right, second.bottom}), (std::array{100, 139, 139, 139}));
}

TEST(RegionTest, EmptyRectanglesChangeNothing) {
  BRegion region;
  region.Include(BRect(0, 0, -1, -1));
  EXPECT_EQ(region.CountRects(), 0);
  region.Include(BRect(5, 5, 9, 9));
  region.Exclude(BRect(0, 0, -1, -1));
  region.Exclude(BRect(50, 50, 60, 60));
  ASSERT_EQ(region.CountRects(), 1);
  EXPECT_EQ(region.Frame(), BRect(5, 5, 9, 9));
}

TEST(RegionTest, FrameAndContains) {
  BRegion region;
  region.Include(BRect(10, 10, 19, 19));
  region.Include(BRect(30, 5, 39, 14));
  EXPECT_EQ(region.Frame(), BRect(10, 5, 39, 19));
  EXPECT_TRUE(region.Contains(BPoint(10, 10)));
  EXPECT_TRUE(region.Contains(BPoint(39.5f, 14.9f)));
  EXPECT_FALSE(region.Contains(BPoint(20, 10)));
  EXPECT_FALSE(region.Contains(BPoint(25, 12)));
  EXPECT_TRUE(region.Intersects(BRect(15, 0, 35, 6)));
  EXPECT_FALSE(region.Intersects(BRect(20, 15, 29, 30)));
}

TEST(RegionTest, CoordinatesOutOfRangeAreClampedNotWrapped) {
  BRegion region;
  region.Include(BRect(-1e30f, 0, 1e30f, 0));
  ASSERT_EQ(region.CountRects(), 1);
  EXPECT_TRUE(region.Contains(0, 0));
  region.Include(BRect(std::nanf(""), 0, 5, 5));
  EXPECT_EQ(region.CountRects(), 1);

  // Whole-pixel rectangles to the ends of int32: the same clamp.
  constexpr int32 kMost = std::numeric_limits<int32>::max(), kLeast = std::numeric_limits<int32>::min();
  BRegion whole;
  whole.Include(clipping_rect{kLeast, kLeast, kMost, kMost});
  ASSERT_EQ(whole.CountRects(), 1);
  EXPECT_TRUE(whole.Contains(0, 0));
  const clipping_rect widest = whole.RectAtInt(0);
  EXPECT_EQ(widest.left, -render::HalfOpenBox::kLimit);
  EXPECT_EQ(widest.right, render::HalfOpenBox::kLimit - 1);
  whole.Exclude(clipping_rect{0, 0, kMost, kMost});
  EXPECT_FALSE(whole.Contains(0, 0));
  EXPECT_TRUE(whole.Contains(-1, 0));
  BRegion beyond;
  beyond.Include(clipping_rect{kMost - 9, 0, kMost, 0});
  EXPECT_EQ(beyond.CountRects(), 0);
}

// Rectangles of every kind (ends of float and of int32, infinities, NaN) and
// offsets of any size: the region stays in its canonical form, its frame is
// the box around its boxes, and nothing overflows on the way.
TEST(RegionTest, AnyRectanglesAndOffsetsKeepTheRegionCanonical) {
  testing_support::AnyCoordinate any(8);
  for (int round = 0; round < 3000; ++round) {
    BRegion region, other;
    for (int i = 0; i < 3; ++i) {
      region.Include(BRect(any(), any(), any(), any()));
      other.Include(BRect(any(), any(), any(), any()));
      region.Include(clipping_rect{any.Int32() / 2, any.Int32() / 2, any.Int32(), any.Int32()});
    }
    switch (round % 4) {
      case 0: region.Exclude(&other); break;
      case 1: region.IntersectWith(&other); break;
      case 2: region.Include(&other); break;
      case 3: region.Exclude(BRect(any(), any(), any(), any())); break;
    }
    // Small offsets, and ones of any size.
    if (round % 2 == 0) {
      region.OffsetBy(any.Int32() % 64, any.Int32() % 64);
    } else {
      region.OffsetBy(any.Int32(), any.Int32());
    }
    ASSERT_TRUE(render::IsCanonical(region.Boxes())) << "round " << round;
    if (region.CountRects() == 0) continue;
    BRect around = region.RectAt(0);
    for (int32 i = 1; i < region.CountRects(); ++i) around = around | region.RectAt(i);
    ASSERT_EQ(region.Frame(), around) << "round " << round;
  }
}

// An offset that takes part of a region past the limits drops that part, and
// what is left is a region in its canonical form again.
TEST(RegionTest, AnOffsetPastTheLimitsDropsWhatGoesBeyondThem) {
  constexpr int32 kLimit = render::HalfOpenBox::kLimit;
  // Two bands that differ only in a run that the offset takes past the right limit.
  BRegion region;
  region.Include(BRect(0, 0, 3, 3));
  region.Include(BRect(100, 2, 109, 3));
  ASSERT_EQ(region.CountRects(), 3);
  region.OffsetBy(kLimit - 50, 7);
  ASSERT_EQ(region.CountRects(), 1);
  const clipping_rect left = region.RectAtInt(0);
  EXPECT_EQ(left.left, kLimit - 50);
  EXPECT_EQ(left.right, kLimit - 47);
  EXPECT_EQ(left.top, 7);
  EXPECT_EQ(left.bottom, 10);
  EXPECT_EQ(region.Frame(), BRect(float(kLimit - 50), 7, float(kLimit - 47), 10));
  EXPECT_TRUE(render::IsCanonical(region.Boxes()));

  // Straddling the lower limit, a box keeps the part within it.
  BRegion straddling(BRect(-5, 0, 4, 0));
  straddling.OffsetBy(-kLimit + 2, 0);
  ASSERT_EQ(straddling.CountRects(), 1);
  EXPECT_EQ(straddling.RectAtInt(0).left, -kLimit);
  EXPECT_EQ(straddling.RectAtInt(0).right, -kLimit + 6);

  // Wholly past them, nothing is left.
  BRegion gone(BRect(0, 0, 9, 9));
  gone.OffsetBy(std::numeric_limits<int32>::max(), 0);
  EXPECT_EQ(gone.CountRects(), 0);
  gone.Include(BRect(0, 0, 1, 1));
  EXPECT_EQ(gone.CountRects(), 1);
}

TEST(RegionTest, TheCanonicalFormCheckerRefusesEveryOtherForm) {
  using render::HalfOpenBox;
  struct Case {
    const char* name;
    std::vector<HalfOpenBox> boxes;
    bool canonical;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"two bands, runs apart", {{0, 0, 4, 2}, {6, 0, 9, 2}, {0, 2, 9, 5}}, true},
      {"an empty box", {{0, 0, 0, 2}}, false},
      {"runs of a band that touch", {{0, 0, 4, 2}, {4, 0, 9, 2}}, false},
      {"runs out of order", {{6, 0, 9, 2}, {0, 0, 4, 2}}, false},
      {"a band's runs of two heights", {{0, 0, 4, 2}, {6, 0, 9, 3}}, false},
      {"bands that overlap", {{0, 0, 4, 3}, {0, 2, 4, 5}}, false},
      {"touching bands with the same runs", {{0, 0, 4, 2}, {0, 2, 4, 5}}, false},
      {"touching bands with other runs", {{0, 0, 4, 2}, {0, 2, 5, 5}}, true},
      {"a third band that continues the second", {{0, 0, 4, 1}, {0, 1, 9, 2}, {0, 2, 9, 3}}, false},
  };
  for (const Case& c : cases) {
    render::BoxList list;
    for (const HalfOpenBox& box : c.boxes) ASSERT_TRUE(list.Append(box));
    EXPECT_EQ(render::IsCanonical(list), c.canonical) << c.name;
  }
}

TEST(RegionTest, UnitingABurstOfChangesKeepsTheirUnionInCanonicalForm) {
  // As a window keeps the frames' changes until its next present: one scratch list, reused.
  std::mt19937 random(11);
  render::BoxList unsent, scratch;
  Pixels expected;
  for (int frame = 0; frame < 300; ++frame) {
    BRegion dirty;
    const int rects = frame % 7 == 0 ? 0 : 1 + frame % 3;  // some frames change nothing
    for (int k = 0; k < rects; ++k) {
      const BRect rect = RandomRect(random);
      dirty.Include(rect);
      expected |= Cover(rect);
    }
    render::UniteWith(unsent, dirty.Boxes(), scratch);
    ASSERT_TRUE(render::IsCanonical(unsent)) << "frame " << frame;
    Pixels covered;
    for (const render::HalfOpenBox& box : unsent)
      for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) covered.set(size_t(y * kGrid + x));
    ASSERT_EQ(covered, expected) << "frame " << frame;
    if (frame % 50 == 49) {
      unsent.Clear();  // presented
      expected.reset();
    }
  }
}

// The box around a region stands for it only where it adds at most half
// the region's pixels again: a square's few frames of motion, yes; a corner
// and the far corner, no.
TEST(RegionTest, TheBoundingBoxStandsForARegionOnlyWhereItAddsLittle) {
  using render::HalfOpenBox;
  struct Case {
    const char* name;
    std::vector<BRect> rects;
    HalfOpenBox close;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one box", {BRect(2, 3, 9, 7)}, {2, 3, 10, 8}},
      {"a square over four frames of motion",
       {BRect(0, 0, 19, 19), BRect(3, 2, 22, 21), BRect(6, 4, 25, 23), BRect(9, 6, 28, 25)},
       {0, 0, 29, 26}},
      {"exactly half as much again", {BRect(0, 0, 9, 4), BRect(0, 5, 4, 14)}, {0, 0, 10, 15}},
      {"a pixel beyond that", {BRect(0, 0, 9, 4), BRect(0, 5, 4, 14), BRect(0, 15, 0, 15)}, {}},
      {"two far corners", {BRect(0, 0, 9, 9), BRect(38, 38, 47, 47)}, {}},
  };
  for (const Case& c : cases) {
    BRegion region;
    for (const BRect& rect : c.rects) region.Include(rect);
    EXPECT_EQ(render::CloseBoundingBox(region.Boxes()), c.close) << c.name;
  }
}

#if ZULP_CHECKS
TEST(RegionDeathTest, OperandsThatAliasTheResultAreABrokenInvariant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the process may have threads of a sanitizer's
  render::BoxList a;
  ASSERT_TRUE(a.Append({0, 0, 4, 4}));
  EXPECT_DEATH(static_cast<void>(render::CombineRegions(a, a, render::RegionOp::Union, a)), "broken invariant");
}
#endif

}  // namespace
