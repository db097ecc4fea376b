#include "HalfOpenBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using render::HalfOpenBox;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32 kLimit = HalfOpenBox::kLimit;

// The rule written out with std::floor, for one axis: [floor(first),
// floor(first) + floor(last - first) + 1), clamped to +-(2^30 - 1).
bool ReferenceSpan(float first, float last, int32& begin, int32& end) {
  if (std::isnan(first) || std::isnan(last) || last < first) return false;
  const double extent = double(last) - double(first);
  if (std::isnan(extent)) return false;
  const double start = std::floor(std::clamp(double(first), -double(kLimit), double(kLimit)));
  const double count = std::floor(std::min(extent, 2.0 * kLimit)) + 1.0;
  begin = int32(start);
  end = int32(std::min(start + count, double(kLimit)));
  return end > begin;
}

HalfOpenBox Reference(const BRect& rect) {
  int32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!ReferenceSpan(rect.left, rect.right, x0, x1) || !ReferenceSpan(rect.top, rect.bottom, y0, y1)) return {};
  return {x0, y0, x1, y1};
}

// Edges of every kind: integral, fractional on either side of zero, at and
// beyond the clamp, infinite, NaN and reversed.
TEST(HalfOpenBoxTest, FromRectCoversTheRectanglesPixelsForEveryKindOfEdge) {
  const struct {
    BRect rect;
    HalfOpenBox box;
  } cases[] = {
      {BRect(0, 0, 9, 4), {0, 0, 10, 5}},
      {BRect(0.5f, 0.25f, 9.5f, 4.75f), {0, 0, 10, 5}},
      {BRect(0.9f, 0, 1.1f, 0), {0, 0, 1, 1}},
      {BRect(-0.5f, -2.0f, 0.4f, -1.0f), {-1, -2, 0, 0}},
      {BRect(-3.25f, -1.5f, -1.25f, -1.5f), {-4, -2, -1, -1}},
      {BRect(-1e30f, 0, 1e30f, 0), {-kLimit, 0, kLimit, 1}},
      {BRect(-kInf, 3, kInf, 3), {-kLimit, 3, kLimit, 4}},
      {BRect(1e30f, 0, 2e30f, 0), {}},
      {BRect(kInf, 0, kInf, 0), {}},
      {BRect(-kInf, 0, -kInf, 0), {}},
      {BRect(std::nanf(""), 0, 5, 5), {}},
      {BRect(0, 0, 5, std::nanf("")), {}},
      {BRect(5, 0, 4, 5), {}},
  };
  for (const auto& c : cases) {
    const HalfOpenBox box = HalfOpenBox::FromRect(c.rect);
    EXPECT_EQ(box, c.box) << c.rect.left << "," << c.rect.top << " - " << c.rect.right << "," << c.rect.bottom
                          << " gave " << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
  }
  // The widest box there is still has a width and a height that an int32 holds.
  const HalfOpenBox widest = HalfOpenBox::FromRect(BRect(-kInf, -kInf, kInf, kInf));
  EXPECT_EQ(int64_t(widest.Width()), 2 * int64_t(kLimit));
  EXPECT_EQ(int64_t(widest.Height()), 2 * int64_t(kLimit));
}

// Random rectangles with fractional edges, small and near the clamp, agree
// with the rule written out with std::floor.
TEST(HalfOpenBoxTest, FromRectAgreesWithTheFloorRuleOnRandomRectangles) {
  std::mt19937 random(7);
  for (const float scale : {4.0f, 3000.0f, 2e9f}) {
    std::uniform_real_distribution<float> edge(-scale, scale), size(0.0f, scale);
    for (int i = 0; i < 20000; ++i) {
      const float left = edge(random), top = edge(random);
      const BRect rect(left, top, left + size(random), top + size(random));
      ASSERT_EQ(HalfOpenBox::FromRect(rect), Reference(rect))
          << rect.left << "," << rect.top << " - " << rect.right << "," << rect.bottom;
    }
  }
}

}  // namespace
