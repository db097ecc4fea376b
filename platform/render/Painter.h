// The pixel routines behind the views. Every routine has the same shape:
// clip the target box to the clip box and the surface, return if nothing is
// left, then walk the rows by the surface's row pitch. None of them allocates,
// except CopyPixels when it converts between colour spaces or scales.
#pragma once

#include "GraphicsDefs.h"
#include "HalfOpenBox.h"
#include "Surface.h"

#include <optional>

namespace render {

// What a fill paints with: the high value where the pattern's bit is set,
// the low value where it is clear. Values as stored (PackColor).
struct Ink {
  uint32 high = 0;
  uint32 low = 0;
  pattern fill = B_SOLID_HIGH;
};

void FillBox(const Surface& target, HalfOpenBox box, HalfOpenBox clip, const Ink& ink);
// The same for an ink whose SolidValue is known: every pixel gets `value`.
void FillSolidBox(const Surface& target, HalfOpenBox box, HalfOpenBox clip, uint32 value);

// The value every pixel of a fill with the ink gets, when its pattern is all
// high or all low; none for a mixed pattern.
[[nodiscard]] std::optional<uint32> SolidValue(const Ink& ink);

// Fills the ellipse inscribed in the box: the pixels whose centres lie inside
// it. The result is symmetric about both axes of the box.
void FillEllipse(const Surface& target, HalfOpenBox box, HalfOpenBox clip, const Ink& ink);

// Copies the source box of one surface into the target box of another,
// scaling (nearest pixel, exactly at any scale) when their sizes differ and
// converting when the colour spaces differ. Unscaled, source pixels outside
// the source surface leave the target as it was; scaled, the source's edge
// pixels are repeated. The two surfaces may be the same.
void CopyPixels(const Surface& target, HalfOpenBox targetBox, HalfOpenBox clip, const Surface& source,
                HalfOpenBox sourceBox);

}  // namespace render
