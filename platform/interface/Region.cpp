#include "Region.h"

#include "RegionAlgebra.h"

#include <algorithm>
#include <cmath>

using render::BoxList;
using render::HalfOpenBox;
using render::RegionOp;

namespace {

// Clamped to the limits as FromRect clamps: an edge at INT32_MAX has no
// right + 1, and every box of a region lies within the limits.
HalfOpenBox FromClipping(const clipping_rect& r) {
  if (r.right < r.left || r.bottom < r.top) return {};
  const auto clamp = [](int64 edge) {
    return int32(std::clamp<int64>(edge, -HalfOpenBox::kLimit, HalfOpenBox::kLimit));
  };
  const HalfOpenBox box{clamp(r.left), clamp(r.top), clamp(int64(r.right) + 1), clamp(int64(r.bottom) + 1)};
  return box.IsEmpty() ? HalfOpenBox{} : box;
}

}  // namespace

BRegion::BRegion(BRect rect) { Set(rect); }

BRect BRegion::Frame() const { return fFrame.ToRect(); }

BRect BRegion::RectAt(int32 index) const {
  if (index < 0 || index >= fBoxes.Count()) return BRect();
  return fBoxes[index].ToRect();
}

clipping_rect BRegion::RectAtInt(int32 index) const {
  if (index < 0 || index >= fBoxes.Count()) return {0, 0, -1, -1};
  const HalfOpenBox& box = fBoxes[index];
  return {box.left, box.top, box.right - 1, box.bottom - 1};
}

bool BRegion::Intersects(BRect rect) const {
  const HalfOpenBox box = HalfOpenBox::FromRect(rect);
  if (box.Intersection(fFrame).IsEmpty()) return false;
  return std::any_of(fBoxes.begin(), fBoxes.end(),
                     [&](const HalfOpenBox& b) { return !b.Intersection(box).IsEmpty(); });
}

bool BRegion::Contains(BPoint point) const {
  if (std::isnan(point.x) || std::isnan(point.y)) return false;
  const double x = std::floor(point.x), y = std::floor(point.y);
  if (x < -HalfOpenBox::kLimit || x > HalfOpenBox::kLimit || y < -HalfOpenBox::kLimit || y > HalfOpenBox::kLimit) {
    return false;
  }
  return Contains(int32(x), int32(y));
}

bool BRegion::Contains(int32 x, int32 y) const {
  if (!fFrame.Contains(x, y)) return false;
  return std::any_of(fBoxes.begin(), fBoxes.end(), [&](const HalfOpenBox& b) { return b.Contains(x, y); });
}

void BRegion::Set(BRect rect) {
  MakeEmpty();
  Include(rect);
}

void BRegion::MakeEmpty() {
  fBoxes.Clear();
  fFrame = {};
}

void BRegion::Include(BRect rect) { Include(HalfOpenBox::FromRect(rect)); }
void BRegion::Include(const clipping_rect& rect) { Include(FromClipping(rect)); }

void BRegion::Include(const HalfOpenBox& box) {
  if (box.IsEmpty()) return;
  if (fBoxes.IsEmpty()) {
    fBoxes.Append(box);
    fFrame = box;
    return;
  }
  Combine(render::Boxes(&box, 1), RegionOp::Union);
}

void BRegion::Include(const BRegion* region) {
  if (region == nullptr || region->fBoxes.IsEmpty()) return;
  if (fBoxes.IsEmpty()) {
    *this = *region;
    return;
  }
  Combine(region->fBoxes, RegionOp::Union);
}

void BRegion::Exclude(BRect rect) { Exclude(HalfOpenBox::FromRect(rect)); }
void BRegion::Exclude(const clipping_rect& rect) { Exclude(FromClipping(rect)); }

void BRegion::Exclude(const HalfOpenBox& box) {
  // A box that misses the frame changes nothing.
  const HalfOpenBox overlap = box.Intersection(fFrame);
  if (overlap.IsEmpty()) return;
  Combine(render::Boxes(&overlap, 1), RegionOp::Subtract);
}

void BRegion::Exclude(const BRegion* region) {
  if (region == nullptr) return;
  Combine(region->fBoxes, RegionOp::Subtract);
}

void BRegion::IntersectWith(const BRegion* region) {
  if (region == nullptr || region->fBoxes.IsEmpty()) {
    MakeEmpty();
    return;
  }
  Combine(region->fBoxes, RegionOp::Intersect);
}

void BRegion::OffsetBy(int32 dx, int32 dy) {
  if (fBoxes.IsEmpty()) return;
  const auto moved = [](int32 edge, int32 by) {
    return std::clamp<int64>(int64(edge) + by, -HalfOpenBox::kLimit, HalfOpenBox::kLimit);
  };
  const auto stays = [&](int32 edge, int32 by) { return moved(edge, by) == int64(edge) + by; };
  if (stays(fFrame.left, dx) && stays(fFrame.right, dx) && stays(fFrame.top, dy) && stays(fFrame.bottom, dy)) {
    for (int32 i = 0; i < fBoxes.Count(); ++i) fBoxes[i] = fBoxes[i].Offset(dx, dy);
    fFrame = fFrame.Offset(dx, dy);
    return;
  }
  // Moved past the limits, what lies beyond them goes, as it would from a
  // rectangle clamped there. The region is made anew from what is left: the
  // clamp can leave two bands alike that were not.
  BoxList boxes;
  boxes.Swap(fBoxes);
  MakeEmpty();
  for (const HalfOpenBox& box : boxes) {
    Include(HalfOpenBox{int32(moved(box.left, dx)), int32(moved(box.top, dy)), int32(moved(box.right, dx)),
                        int32(moved(box.bottom, dy))});
  }
}

void BRegion::Combine(render::Boxes other, RegionOp operation) {
  if (operation != RegionOp::Union && (fBoxes.IsEmpty() || other.empty())) {
    if (operation == RegionOp::Intersect) MakeEmpty();
    return;
  }
  BoxList result;
  if (!render::CombineRegions(fBoxes, other, operation, result)) {
    // Without memory for the result a union becomes the box around both,
    // which holds every pixel of it (a change is never dropped); the other
    // operations leave the region as it was.
    if (operation != RegionOp::Union) return;
    render::HalfOpenBox around = render::BoundingBox(fBoxes);
    const render::HalfOpenBox theirs = render::BoundingBox(other);
    around = around.IsEmpty() ? theirs : theirs.IsEmpty() ? around : render::Around(around, theirs);
    result.Append(around);
  }
  fBoxes.Swap(result);
  if (fBoxes.IsEmpty()) {
    fFrame = {};
    return;
  }
  fFrame = {fBoxes[0].left, fBoxes[0].top, fBoxes[0].right, fBoxes[fBoxes.Count() - 1].bottom};
  for (const HalfOpenBox& box : fBoxes) {
    fFrame.left = std::min(fFrame.left, box.left);
    fFrame.right = std::max(fFrame.right, box.right);
  }
}
