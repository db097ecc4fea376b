// A set of pixels held as integer rectangles that are disjoint, cover the set
// exactly and lie in one canonical banded order (see render/RegionAlgebra.h).
// A region of up to 16 rectangles lives entirely inside the object.
#pragma once

#include "BoxList.h"
#include "RegionAlgebra.h"
#include "Rect.h"
#include "SupportDefs.h"

// An integer rectangle with inclusive edges, as the platform gives them out.
struct clipping_rect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

class BRegion {
 public:
  BRegion() = default;
  explicit BRegion(BRect rect);
  BRegion(const BRegion&) = default;
  BRegion& operator=(const BRegion&) = default;

  [[nodiscard]] BRect Frame() const;
  [[nodiscard]] BRect RectAt(int32 index) const;
  [[nodiscard]] clipping_rect RectAtInt(int32 index) const;
  [[nodiscard]] int32 CountRects() const { return fBoxes.Count(); }
  [[nodiscard]] bool Intersects(BRect rect) const;
  [[nodiscard]] bool Contains(BPoint point) const;
  [[nodiscard]] bool Contains(int32 x, int32 y) const;

  void Set(BRect rect);
  void MakeEmpty();
  void Include(BRect rect);
  void Include(const clipping_rect& rect);
  void Include(const BRegion* region);
  void Exclude(BRect rect);
  void Exclude(const clipping_rect& rect);
  void Exclude(const BRegion* region);
  void IntersectWith(const BRegion* region);
  void OffsetBy(int32 dx, int32 dy);

  // The boxes, half-open, for the drawing code.
  [[nodiscard]] const render::BoxList& Boxes() const { return fBoxes; }
  void Include(const render::HalfOpenBox& box);
  void Exclude(const render::HalfOpenBox& box);

 private:
  void Combine(render::Boxes other, render::RegionOp operation);

  render::BoxList fBoxes;
  render::HalfOpenBox fFrame;
};
