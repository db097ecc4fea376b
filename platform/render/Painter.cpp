#include "Painter.h"

#include "ColorSpaceTable.h"
#include "Errors.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace render {
namespace {

template <typename Pixel>
void FillRun(uint8* row, int32 x0, int32 x1, uint32 value) {
  std::fill(reinterpret_cast<Pixel*>(row) + x0, reinterpret_cast<Pixel*>(row) + x1, Pixel(value));
}

// A solid box, one pixel size for all its rows: the erase of every frame.
template <typename Pixel>
void FillRows(const Surface& target, const HalfOpenBox& area, uint32 value) {
  for (int32 y = area.top; y < area.bottom; ++y) FillRun<Pixel>(target.Row(y), area.left, area.right, value);
}

void FillRun24(uint8* row, int32 x0, int32 x1, uint32 value) {
  for (uint8* p = row + size_t(x0) * 3; p < row + size_t(x1) * 3; p += 3) {
    p[0] = uint8(value);
    p[1] = uint8(value >> 8);
    p[2] = uint8(value >> 16);
  }
}


// One row of pixels x0 <= x < x1 on row y, of `bytes` bytes each. The
// callers look the pixel size up once a shape, not once a row.
void FillSpan(const Surface& target, int32 bytes, int32 y, int32 x0, int32 x1, const Ink& ink) {
  uint8* row = target.Row(y);
  const uint8 bits = ink.fill.data[y & 7];
  if (bits == 0xff || bits == 0) {
    const uint32 value = bits ? ink.high : ink.low;
    switch (bytes) {
      case 1: FillRun<uint8>(row, x0, x1, value); break;
      case 2: FillRun<uint16>(row, x0, x1, value); break;
      case 3: FillRun24(row, x0, x1, value); break;
      case 4: FillRun<uint32>(row, x0, x1, value); break;
    }
    return;
  }
  for (int32 x = x0; x < x1; ++x) {
    StoreValue(row + size_t(x) * size_t(bytes), bytes, (bits >> (7 - (x & 7))) & 1 ? ink.high : ink.low);
  }
}

HalfOpenBox ClipTo(const Surface& target, HalfOpenBox box, HalfOpenBox clip) {
  return box.Intersection(clip).Intersection(target.Box());
}

// The source pixel that a scaled copy puts at target pixel `at` along one
// axis: of the target span `to` + [0, `toLength`) drawn from the source span
// `from` + [0, `fromLength`), the source pixel k whose span (k, k + 1] holds
// the sample point from + (at - to + 1/2) * fromLength / toLength, held to
// the source's `size` pixels (its edge pixels repeat beyond it). Worked out
// in whole numbers, so it is exact at any scale: box sides are under 2^31,
// and no step here passes 2^63.
int32 SampledPixel(int32 at, int32 to, int32 toLength, int32 from, int32 fromLength, int32 size) {
  const uint64 numerator = (2 * uint64(int64(at) - to) + 1) * uint64(fromLength);
  const uint64 denominator = 2 * uint64(toLength);
  const int64 sampled = from + int64((numerator + denominator - 1) / denominator) - 1;
  return int32(std::clamp<int64>(sampled, 0, size - 1));
}

template <typename Pixel>
void GatherPixels(uint8* row, const uint8* sourceRow, const std::vector<int32>& columns) {
  auto* const to = reinterpret_cast<Pixel*>(row);
  const auto* const from = reinterpret_cast<const Pixel*>(sourceRow);
  for (size_t i = 0; i < columns.size(); ++i) to[i] = from[columns[i]];
}

// Row pixel i becomes source row pixel columns[i].
void GatherRow(uint8* row, const uint8* sourceRow, int32 bytes, const std::vector<int32>& columns) {
  switch (bytes) {
    case 1: GatherPixels<uint8>(row, sourceRow, columns); break;
    case 2: GatherPixels<uint16>(row, sourceRow, columns); break;
    case 4: GatherPixels<uint32>(row, sourceRow, columns); break;
    default:
      for (size_t i = 0; i < columns.size(); ++i) {
        std::memcpy(row + i * size_t(bytes), sourceRow + size_t(columns[i]) * size_t(bytes), size_t(bytes));
      }
  }
}

// Between 32 bits and 30 (the image of an X display at depth 30), pixels
// are converted as pixman converts them: widened by repeating each channel's
// top two bits, narrowed to each channel's top eight, with a zero alpha
// byte. pixman has no fast path for the pair, and its general one took some
// 20 ns a pixel: most of a frame's time at that depth, and 40 ms for the
// first look at a 1080p screen.
uint32 WidenTo30Bits(uint32 pixel) {
  const uint32 red = pixel >> 16 & 0xff, green = pixel >> 8 & 0xff, blue = pixel & 0xff;
  return (red << 2 | red >> 6) << 20 | (green << 2 | green >> 6) << 10 | (blue << 2 | blue >> 6);
}

uint32 NarrowFrom30Bits(uint32 pixel) {
  return (pixel >> 22 & 0xff) << 16 | (pixel >> 12 & 0xff) << 8 | (pixel >> 2 & 0xff);
}

template <uint32 (*Convert)(uint32)>
void ConvertPixels(const Surface& target, HalfOpenBox area, const Surface& source, int32 dx, int32 dy) {
  for (int32 y = area.top; y < area.bottom; ++y) {
    auto* const to = reinterpret_cast<uint32*>(target.Row(y)) + area.left;
    const auto* const from = reinterpret_cast<const uint32*>(source.Row(y - dy)) + (area.left - dx);
    for (int32 i = 0; i < area.Width(); ++i) to[i] = Convert(from[i]);
  }
}

pixman_image_t* WrapSurface(const Surface& surface) {
  const ColorSpaceTraits* traits = TraitsOf(surface.space);
  const pixman_format_code_t format = traits != nullptr ? traits->pixman : pixman_format_code_t(0);
  if (format == 0) return nullptr;
  pixman_image_t* image = pixman_image_create_bits(format, surface.width, surface.height,
                                                   reinterpret_cast<uint32_t*>(surface.bits), surface.bytesPerRow);
  if (image != nullptr) {
    if (traits->indexed != nullptr) pixman_image_set_indexed(image, traits->indexed());
  }
  return image;
}

}  // namespace

void FillBox(const Surface& target, HalfOpenBox box, HalfOpenBox clip, const Ink& ink) {
  if (const std::optional<uint32> value = SolidValue(ink)) {
    FillSolidBox(target, box, clip, *value);
    return;
  }
  const int32 bytes = bytes_per_pixel(target.space);
  if (!target.IsValid() || bytes == 0) return;
  const HalfOpenBox area = ClipTo(target, box, clip);
  if (area.IsEmpty()) return;
  for (int32 y = area.top; y < area.bottom; ++y) FillSpan(target, bytes, y, area.left, area.right, ink);
}

void FillSolidBox(const Surface& target, HalfOpenBox box, HalfOpenBox clip, uint32 value) {
  const int32 bytes = bytes_per_pixel(target.space);
  if (!target.IsValid() || bytes == 0) return;
  const HalfOpenBox area = ClipTo(target, box, clip);
  if (area.IsEmpty()) return;
  switch (bytes) {
    case 1: FillRows<uint8>(target, area, value); break;
    case 2: FillRows<uint16>(target, area, value); break;
    case 3:
      for (int32 y = area.top; y < area.bottom; ++y) FillRun24(target.Row(y), area.left, area.right, value);
      break;
    case 4: FillRows<uint32>(target, area, value); break;
  }
}

std::optional<uint32> SolidValue(const Ink& ink) {
  bool allHigh = true, allLow = true;
  for (const uint8 row : ink.fill.data) {
    allHigh = allHigh && row == 0xff;
    allLow = allLow && row == 0;
  }
  if (allHigh) return ink.high;
  if (allLow) return ink.low;
  return std::nullopt;
}

void FillEllipse(const Surface& target, HalfOpenBox box, HalfOpenBox clip, const Ink& ink) {
  const int32 bytes = bytes_per_pixel(target.space);
  if (!target.IsValid() || bytes == 0 || box.IsEmpty()) return;
  const HalfOpenBox area = ClipTo(target, box, clip);
  if (area.IsEmpty()) return;

  const double width = box.Width(), height = box.Height();
  const double a = width / 2.0, b = height / 2.0;
  // Each row of the upper half is mirrored onto the lower half, and each run
  // about the vertical axis, so the shape is symmetric by construction.
  const auto fillRow = [&](int32 row, int32 y) {
    const double dy = (row + 0.5 - b) / b;
    const double reach = a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
    const auto first = int32(std::ceil(a - reach - 0.5));
    const int32 last = box.Width() - 1 - first;
    if (first > last) return;
    const int32 x0 = std::max(box.left + first, area.left);
    const int32 x1 = std::min(box.left + last + 1, area.right);
    if (x0 < x1) FillSpan(target, bytes, y, x0, x1, ink);
  };
  // Only the rows that land in the area are worked out, so that an ellipse
  // far larger than the target costs what it covers: first those of the
  // upper half, then those of the lower (the middle row of an odd height
  // belongs to the upper).
  const int32 half = (box.Height() + 1) / 2;
  for (int32 row = std::max(0, area.top - box.top); row < std::min(half, area.bottom - box.top); ++row)
    fillRow(row, box.top + row);
  const int32 lowerHalf = box.Height() / 2;
  for (int32 row = std::max(0, box.bottom - area.bottom); row < std::min(lowerHalf, box.bottom - area.top); ++row)
    fillRow(row, box.bottom - 1 - row);
}

void CopyPixels(const Surface& target, HalfOpenBox targetBox, HalfOpenBox clip, const Surface& source,
                HalfOpenBox sourceBox) {
  if (!target.IsValid() || !source.IsValid() || targetBox.IsEmpty() || sourceBox.IsEmpty()) return;
  const bool scaled = targetBox.Width() != sourceBox.Width() || targetBox.Height() != sourceBox.Height();

  if (!scaled) {
    // Keep only the pixels whose source lies inside the source surface.
    const int32 dx = targetBox.left - sourceBox.left, dy = targetBox.top - sourceBox.top;
    const HalfOpenBox readable = sourceBox.Intersection(source.Box()).Offset(dx, dy);
    const HalfOpenBox area = ClipTo(target, readable, clip);
    if (area.IsEmpty()) return;

    if (target.space == source.space) {
      const int32 bytes = bytes_per_pixel(target.space);
      const size_t length = size_t(area.Width()) * size_t(bytes);
      // A surface copied onto itself downwards goes bottom row first.
      const bool upward = target.bits == source.bits && dy > 0;
      const int32 first = upward ? area.bottom - 1 : area.top;
      uint8* const to = target.Row(first) + size_t(area.left) * size_t(bytes);
      const uint8* const from = source.Row(first - dy) + size_t(area.left - dx) * size_t(bytes);
      const ptrdiff_t toStep = upward ? -ptrdiff_t(target.bytesPerRow) : ptrdiff_t(target.bytesPerRow);
      const ptrdiff_t fromStep = upward ? -ptrdiff_t(source.bytesPerRow) : ptrdiff_t(source.bytesPerRow);
      for (ptrdiff_t i = 0; i < area.Height(); ++i) std::memmove(to + i * toStep, from + i * fromStep, length);
      return;
    }
    if (source.bits != target.bits && source.space == B_RGB32 && target.space == B_RGB30) {
      ConvertPixels<WidenTo30Bits>(target, area, source, dx, dy);
      return;
    }
    if (source.bits != target.bits && source.space == B_RGB30 && target.space == B_RGB32) {
      ConvertPixels<NarrowFrom30Bits>(target, area, source, dx, dy);
      return;
    }
    pixman_image_t* from = WrapSurface(source);
    pixman_image_t* to = WrapSurface(target);
    if (from != nullptr && to != nullptr) {
      pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, area.left - dx, area.top - dy, 0, 0, area.left,
                               area.top, area.Width(), area.Height());
    }
    if (from != nullptr) pixman_image_unref(from);
    if (to != nullptr) pixman_image_unref(to);
    return;
  }

  const HalfOpenBox area = ClipTo(target, targetBox, clip);
  if (area.IsEmpty()) return;
  std::vector<int32> columns(size_t(area.Width())), rows(size_t(area.Height()));
  for (int32 x = area.left; x < area.right; ++x) {
    columns[size_t(x - area.left)] =
        SampledPixel(x, targetBox.left, targetBox.Width(), sourceBox.left, sourceBox.Width(), source.width);
  }
  for (int32 y = area.top; y < area.bottom; ++y) {
    rows[size_t(y - area.top)] =
        SampledPixel(y, targetBox.top, targetBox.Height(), sourceBox.top, sourceBox.Height(), source.height);
  }

  // A copy within one surface reads what it samples from a copy of its
  // own, so that no pixel is overwritten before it is read.
  PixelBuffer sampled;
  const Surface* from = &source;
  if (source.bits == target.bits) {
    const HalfOpenBox read{columns.front(), rows.front(), columns.back() + 1, rows.back() + 1};
    if (sampled.Allocate(read.Width(), read.Height(), source.space) != B_OK) return;
    CopyPixels(sampled.View(), sampled.View().Box(), sampled.View().Box(), source, read);
    for (int32& column : columns) column -= read.left;
    for (int32& row : rows) row -= read.top;
    from = &sampled.View();
  }
  // Where the spaces differ, each row is gathered in the source's space and
  // converted as it is copied on.
  PixelBuffer converted;
  if (source.space != target.space && converted.Allocate(area.Width(), 1, source.space) != B_OK) return;

  const int32 bytes = bytes_per_pixel(target.space);
  const size_t rowLength = size_t(area.Width()) * size_t(bytes);
  for (int32 y = area.top; y < area.bottom; ++y) {
    uint8* const row = target.Row(y) + size_t(area.left) * size_t(bytes);
    const size_t i = size_t(y - area.top);
    if (i > 0 && rows[i] == rows[i - 1]) {
      std::memcpy(row, target.Row(y - 1) + size_t(area.left) * size_t(bytes), rowLength);
      continue;
    }
    const uint8* const sourceRow = from->Row(rows[i]);
    if (converted.View().IsValid()) {
      GatherRow(converted.View().Row(0), sourceRow, bytes_per_pixel(source.space), columns);
      CopyPixels(target, {area.left, y, area.right, y + 1}, clip, converted.View(),
                 {0, 0, area.Width(), 1});
    } else {
      GatherRow(row, sourceRow, bytes, columns);
    }
  }
}

}  // namespace render
