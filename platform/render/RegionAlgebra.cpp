#include "RegionAlgebra.h"

#include "Assert.h"

#include <pixman.h>

#include <algorithm>

namespace render {
namespace {

// Beyond this many boxes in both operands together, pixman does the work.
constexpr int32 kSmallLimit = 32;

struct Run {
  int32 left, right;
};

bool Keep(RegionOp op, bool inA, bool inB) {
  switch (op) {
    case RegionOp::Union: return inA || inB;
    case RegionOp::Subtract: return inA && !inB;
    case RegionOp::Intersect: return inA && inB;
  }
  return false;
}

// The runs of a region on the band [top, bottom); every edge of both operands
// is a band edge, so a box either covers the band or misses it.
int32 RunsOf(const BoxList& region, int32 top, int32 bottom, Run* runs) {
  int32 count = 0;
  for (const HalfOpenBox& box : region) {
    if (box.top <= top && box.bottom >= bottom) runs[count++] = {box.left, box.right};
  }
  return count;
}

int32 CombineRuns(const Run* a, int32 countA, const Run* b, int32 countB, RegionOp op, Run* out) {
  int32 edges[4 * kSmallLimit];
  int32 edgeCount = 0;
  for (int32 i = 0; i < countA; ++i) { edges[edgeCount++] = a[i].left; edges[edgeCount++] = a[i].right; }
  for (int32 i = 0; i < countB; ++i) { edges[edgeCount++] = b[i].left; edges[edgeCount++] = b[i].right; }
  std::sort(edges, edges + edgeCount);
  edgeCount = int32(std::unique(edges, edges + edgeCount) - edges);

  int32 count = 0, ia = 0, ib = 0;
  for (int32 e = 0; e + 1 < edgeCount; ++e) {
    const int32 x = edges[e];
    while (ia < countA && a[ia].right <= x) ++ia;
    while (ib < countB && b[ib].right <= x) ++ib;
    const bool inA = ia < countA && a[ia].left <= x;
    const bool inB = ib < countB && b[ib].left <= x;
    if (!Keep(op, inA, inB)) continue;
    if (count > 0 && out[count - 1].right == x) {
      out[count - 1].right = edges[e + 1];
    } else {
      out[count++] = {x, edges[e + 1]};
    }
  }
  return count;
}

bool CombineSmall(const BoxList& a, const BoxList& b, RegionOp op, BoxList& out) {
  int32 ys[4 * kSmallLimit];
  int32 yCount = 0;
  for (const HalfOpenBox& box : a) { ys[yCount++] = box.top; ys[yCount++] = box.bottom; }
  for (const HalfOpenBox& box : b) { ys[yCount++] = box.top; ys[yCount++] = box.bottom; }
  std::sort(ys, ys + yCount);
  yCount = int32(std::unique(ys, ys + yCount) - ys);

  Run runsA[kSmallLimit], runsB[kSmallLimit], runs[2 * kSmallLimit];
  int32 bandStart = 0, bandCount = 0;  // the last band written to out
  for (int32 k = 0; k + 1 < yCount; ++k) {
    const int32 top = ys[k], bottom = ys[k + 1];
    const int32 countA = RunsOf(a, top, bottom, runsA);
    const int32 countB = RunsOf(b, top, bottom, runsB);
    const int32 count = CombineRuns(runsA, countA, runsB, countB, op, runs);
    if (count == 0) continue;

    // A band that continues the last one with the same runs is merged into it.
    bool same = bandCount == count && out[bandStart].bottom == top;
    for (int32 i = 0; same && i < count; ++i) {
      same = out[bandStart + i].left == runs[i].left && out[bandStart + i].right == runs[i].right;
    }
    if (same) {
      for (int32 i = 0; i < count; ++i) out[bandStart + i].bottom = bottom;
      continue;
    }
    bandStart = out.Count();
    bandCount = count;
    for (int32 i = 0; i < count; ++i) {
      if (!out.Append({runs[i].left, top, runs[i].right, bottom})) return false;
    }
  }
  return true;
}

bool CombineLarge(const BoxList& a, const BoxList& b, RegionOp op, BoxList& out) {
  static_assert(sizeof(HalfOpenBox) == sizeof(pixman_box32_t));
  auto load = [](const BoxList& list, pixman_region32_t& region) {
    pixman_region32_init_rects(&region, reinterpret_cast<const pixman_box32_t*>(list.begin()), list.Count());
  };
  pixman_region32_t ra, rb, result;
  load(a, ra);
  load(b, rb);
  pixman_region32_init(&result);
  pixman_bool_t done = false;
  switch (op) {
    case RegionOp::Union: done = pixman_region32_union(&result, &ra, &rb); break;
    case RegionOp::Subtract: done = pixman_region32_subtract(&result, &ra, &rb); break;
    case RegionOp::Intersect: done = pixman_region32_intersect(&result, &ra, &rb); break;
  }
  int count = 0;
  const pixman_box32_t* boxes = done ? pixman_region32_rectangles(&result, &count) : nullptr;
  for (int i = 0; done && i < count; ++i) done = out.Append({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  pixman_region32_fini(&result);
  pixman_region32_fini(&rb);
  pixman_region32_fini(&ra);
  return done;
}

}  // namespace

bool CombineRegions(const BoxList& a, const BoxList& b, RegionOp op, BoxList& out) {
  ZULP_ASSERT(&out != &a && &out != &b);
  ZULP_ASSERT(IsCanonical(a) && IsCanonical(b));
  out.Clear();
  const bool done = a.Count() + b.Count() <= kSmallLimit ? CombineSmall(a, b, op, out) : CombineLarge(a, b, op, out);
  if (!done) {
    out.Clear();
    return false;
  }
  ZULP_ASSERT(IsCanonical(out));
  return true;
}

HalfOpenBox Around(const HalfOpenBox& a, const HalfOpenBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

HalfOpenBox BoundingBox(const BoxList& region) {
  if (region.IsEmpty()) return {};
  HalfOpenBox around = region[0];
  for (const HalfOpenBox& box : region) around = Around(around, box);
  return around;
}

void UniteWith(BoxList& region, const BoxList& more, BoxList& scratch) {
  if (more.IsEmpty()) return;
  if (region.IsEmpty()) {
    region = more;
    if (region.Count() == more.Count()) return;
  } else if (CombineRegions(region, more, RegionOp::Union, scratch)) {
    region.Swap(scratch);
    return;
  }
  // No memory for the union: the box around both holds every pixel of it.
  const HalfOpenBox around = region.IsEmpty() ? BoundingBox(more) : Around(BoundingBox(region), BoundingBox(more));
  region.Clear();
  region.Append(around);
}

bool IsCanonical(const BoxList& list) {
  int32 bandStart = 0;
  for (int32 i = 0; i < list.Count(); ++i) {
    const HalfOpenBox& box = list[i];
    if (box.IsEmpty()) return false;
    if (i == 0) continue;
    const HalfOpenBox& previous = list[i - 1];
    if (previous.top == box.top) {
      // The same band: the same bottom, left to right, not touching.
      if (previous.bottom != box.bottom || previous.right >= box.left) return false;
      continue;
    }
    if (box.top < previous.bottom) return false;  // bands lie top to bottom without overlap
    if (box.top == previous.bottom) {
      // Touching bands may not hold the same runs: they would be one band.
      int32 next = i;
      while (next < list.Count() && list[next].top == box.top) ++next;
      bool same = next - i == i - bandStart;
      for (int32 k = 0; same && k < i - bandStart; ++k) {
        same = list[bandStart + k].left == list[i + k].left && list[bandStart + k].right == list[i + k].right;
      }
      if (same) return false;
    }
    bandStart = i;
  }
  return true;
}

}  // namespace render
