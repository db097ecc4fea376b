// Boolean operations on regions held as lists of boxes in canonical banded form:
//
//     +-----------+          band 1: one box
//     +----+------+-----+    band 2: the boxes of a band share top and bottom,
//     |    |      |     |            lie left to right, and never touch
//     +----+      +-----+
//     +---------------+      band 3
//
// Bands lie top to bottom and do not overlap; two bands that touch vertically
// never hold the same runs (they would be one band). A pixel set has exactly
// one such form, so equal regions hold equal lists.
//
// Small operations (the common case: a handful of boxes) run on the stack and
// never allocate; larger ones go to pixman.
#pragma once

#include "BoxList.h"

namespace render {

enum class RegionOp { Union, Subtract, Intersect };

// out = a op b, both in canonical form, and so is out. out may not hold a or b.
// False when memory for the result could not be had; out is then empty.
[[nodiscard]] bool CombineRegions(Boxes a, Boxes b, RegionOp op, BoxList& out);

// region = region ∪ more, both canonical, through `scratch`, which keeps its
// room for the next time. When memory runs out, region becomes the box
// around both: more pixels than the union, never fewer.
void UniteWith(BoxList& region, Boxes more, BoxList& scratch);

// The smallest box that holds all of the region (empty for an empty one),
// and the smallest that holds both boxes.
[[nodiscard]] HalfOpenBox BoundingBox(Boxes region);
[[nodiscard]] HalfOpenBox Around(const HalfOpenBox& a, const HalfOpenBox& b);

// The pixels of a canonical region (its boxes do not overlap, so their areas add up).
[[nodiscard]] double AreaOf(Boxes region);

// Whether a box around `area` pixels holds at most half as many again: a
// display told of changes box by box may be told of that one box instead,
// and redraws a few pixels more for one request where there were many.
[[nodiscard]] bool IsCloseAround(const HalfOpenBox& around, double area);

// The box around a canonical region where it is close around it (above);
// else the empty box.
[[nodiscard]] HalfOpenBox CloseBoundingBox(Boxes region);

// Whether the boxes are in the canonical banded form above.
[[nodiscard]] bool IsCanonical(Boxes list);

}  // namespace render
