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

// The boxes [begin, end) of one band of a canonical list: they share top and
// bottom and their runs lie left to right, apart.
struct Band {
  const HalfOpenBox* begin;
  const HalfOpenBox* end;
};

Band BandAt(const HalfOpenBox* box, const HalfOpenBox* last) {
  if (box == last) return {box, box};
  const HalfOpenBox* end = box;
  while (end != last && end->top == box->top) ++end;
  return {box, end};
}

// The runs of a op b on one band, merged left to right; either band may be
// empty. Both inputs' runs are apart, so each edge flips one side.
int32 CombineRuns(Band a, Band b, RegionOp op, Run* out) {
  int32 count = 0;
  bool inA = false, inB = false, kept = false;
  int32 start = 0;
  const HalfOpenBox* pa = a.begin;
  const HalfOpenBox* pb = b.begin;
  while (pa != a.end || pb != b.end) {
    const int32 nextA = pa == a.end ? HalfOpenBox::kLimit + 1 : inA ? pa->right : pa->left;
    const int32 nextB = pb == b.end ? HalfOpenBox::kLimit + 1 : inB ? pb->right : pb->left;
    const int32 x = std::min(nextA, nextB);
    if (nextA == x) {
      if (inA) ++pa;
      inA = !inA;
    }
    if (nextB == x) {
      if (inB) ++pb;
      inB = !inB;
    }
    const bool keep = Keep(op, inA, inB);
    if (keep == kept) continue;
    if (keep) {
      start = x;
    } else {
      // A run ends where a box of either band ends (or, subtracting, where one of b's
      // starts), each box's edge at most once: no more runs than the bands have boxes.
      ZULP_ASSERT(count < kSmallLimit);
      out[count++] = {start, x};
    }
    kept = keep;
  }
  return count;
}

// One sweep down both operands' bands, with no sorting: each stretch of rows
// over which neither operand changes becomes a band of the result, merged
// into the band above when it continues it with the same runs.
bool CombineSmall(Boxes a, Boxes b, RegionOp op, BoxList& out) {
  const HalfOpenBox* const endA = a.data() + a.size();
  const HalfOpenBox* const endB = b.data() + b.size();
  Band bandA = BandAt(a.data(), endA);
  Band bandB = BandAt(b.data(), endB);
  Run runs[kSmallLimit];  // enough: both operands together hold at most kSmallLimit boxes
  int32 lastBand = 0, lastCount = 0;  // the band last written to out
  int32 y = -HalfOpenBox::kLimit - 1;
  while (bandA.begin != bandA.end || bandB.begin != bandB.end) {
    const bool haveA = bandA.begin != bandA.end, haveB = bandB.begin != bandB.end;
    const int32 topA = haveA ? std::max(y, bandA.begin->top) : HalfOpenBox::kLimit + 1;
    const int32 topB = haveB ? std::max(y, bandB.begin->top) : HalfOpenBox::kLimit + 1;
    const int32 top = std::min(topA, topB);
    const bool inA = topA == top, inB = topB == top;
    int32 bottom = inA ? bandA.begin->bottom : topA;
    bottom = std::min(bottom, inB ? bandB.begin->bottom : topB);

    const int32 count = CombineRuns(inA ? bandA : Band{}, inB ? bandB : Band{}, op, runs);
    if (count > 0) {
      bool same = lastCount == count && out[lastBand].bottom == top;
      for (int32 i = 0; same && i < count; ++i) {
        same = out[lastBand + i].left == runs[i].left && out[lastBand + i].right == runs[i].right;
      }
      if (same) {
        for (int32 i = 0; i < count; ++i) out[lastBand + i].bottom = bottom;
      } else {
        lastBand = out.Count();
        lastCount = count;
        for (int32 i = 0; i < count; ++i) {
          if (!out.Append({runs[i].left, top, runs[i].right, bottom})) return false;
        }
      }
    }

    y = bottom;
    if (inA && bandA.begin->bottom == bottom) bandA = BandAt(bandA.end, endA);
    if (inB && bandB.begin->bottom == bottom) bandB = BandAt(bandB.end, endB);
  }
  return true;
}

bool CombineLarge(Boxes a, Boxes b, RegionOp op, BoxList& out) {
  static_assert(sizeof(HalfOpenBox) == sizeof(pixman_box32_t));
  auto load = [](Boxes list, pixman_region32_t& region) {
    pixman_region32_init_rects(&region, reinterpret_cast<const pixman_box32_t*>(list.data()), int(list.size()));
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

bool CombineRegions(Boxes a, Boxes b, RegionOp op, BoxList& out) {
  ZULP_ASSERT(out.begin() != a.data() && out.begin() != b.data());
  ZULP_ASSERT(IsCanonical(a) && IsCanonical(b));
  out.Clear();
  const bool done = a.size() + b.size() <= size_t(kSmallLimit) ? CombineSmall(a, b, op, out) : CombineLarge(a, b, op, out);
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

HalfOpenBox BoundingBox(Boxes region) {
  if (region.empty()) return {};
  HalfOpenBox around = region[0];
  for (const HalfOpenBox& box : region) around = Around(around, box);
  return around;
}

double AreaOf(Boxes region) {
  double area = 0;
  for (const HalfOpenBox& box : region) area += double(box.Width()) * double(box.Height());
  return area;
}

bool IsCloseAround(const HalfOpenBox& around, double area) {
  return double(around.Width()) * double(around.Height()) <= 1.5 * area;
}

HalfOpenBox CloseBoundingBox(Boxes region) {
  const HalfOpenBox around = BoundingBox(region);
  return IsCloseAround(around, AreaOf(region)) ? around : HalfOpenBox{};
}

void UniteWith(BoxList& region, Boxes more, BoxList& scratch) {
  if (more.empty()) return;
  if (region.IsEmpty()) {
    if (region.Assign(more)) return;
  } else if (CombineRegions(region, more, RegionOp::Union, scratch)) {
    region.Swap(scratch);
    return;
  }
  // No memory for the union: the box around both holds every pixel of it.
  const HalfOpenBox around = region.IsEmpty() ? BoundingBox(more) : Around(BoundingBox(region), BoundingBox(more));
  region.Clear();
  region.Append(around);
}

bool IsCanonical(Boxes list) {
  const int32 count = int32(list.size());
  int32 bandStart = 0;
  for (int32 i = 0; i < count; ++i) {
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
      while (next < count && list[next].top == box.top) ++next;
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
