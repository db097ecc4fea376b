/*
 * Shows a fixed picture through a disc that moves one step per call, in a 32-bit image the caller
 * owns. The constructor computes the picture, each row's half-width and the mask once, so a step
 * only copies and fills. A step touches just the old and new squares, so the image must keep its
 * content between calls.
 */
#include "FloorSquare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace floor_client {

void ChangedBox::Add(const ChangedBox& other) {
  // A cleared box has zero edges, so merging it would drag left and top to 0: {10, 5, 50, 45}
  // would become {0, 0, 50, 45}.
  if (other.IsEmpty()) return;
  if (IsEmpty()) {
    *this = other;
    return;
  }
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  right = std::max(right, other.right);
  bottom = std::max(bottom, other.bottom);
}

FloorSquare::FloorSquare(int width, int height, int radius, bool passes)
    : fWidth(width), fHeight(height), fRadius(radius), fSide(2 * radius), fPasses(passes),
      fLeft((width - 2 * radius) / 2), fTop((height - 2 * radius) / 2),
      fPicture(size_t(width) * size_t(height)), fHalf(size_t(fSide)),
      fScratch(size_t(fSide) * size_t(fSide)), fMask(size_t(fSide) * size_t(fSide), 0u) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) fPicture[size_t(y) * size_t(width) + size_t(x)] = uint32_t(x * 3 & 255) << 16 | uint32_t(y * 5 & 255) << 8 | 0x40;
  for (int i = 0; i < fSide; ++i) {
    // Measured at the row's centre: with radius 2, row 0 has dy -1.5 and half-width lround(1.32) =
    // 1, row 1 has dy -0.5 and lround(1.94) = 2.
    const double dy = i + 0.5 - radius;
    fHalf[size_t(i)] = int(std::lround(std::sqrt(std::max(0.0, double(radius) * radius - dy * dy))));
  }
  // The module's mask: 0 outside the disc, another value inside.
  for (int i = 0; i < fSide; ++i)
    std::fill_n(&fMask[size_t(i) * size_t(fSide) + size_t(radius - fHalf[size_t(i)])], 2 * fHalf[size_t(i)], 1u);
}

ChangedBox FloorSquare::Step(uint8_t* image, size_t rowBytes) {
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(image + size_t(y) * rowBytes); };
  const int oldLeft = fLeft, oldTop = fTop;
  if (fLeft + fDx < 0 || fLeft + fDx + fSide > fWidth) fDx = -fDx;
  if (fTop + fDy < 0 || fTop + fDy + fSide > fHeight) fDy = -fDy;
  fLeft += fDx;
  fTop += fDy;
  // Black where the square was and is no more: the strips it left.
  for (int y = oldTop; y < oldTop + fSide; ++y) {
    // Rows shared with the new square lose only the uncovered columns: with side 40, moving from
    // 10 to 12 clears columns 10 and 11.
    if (y < fTop || y >= fTop + fSide) {
      std::fill_n(row(y) + oldLeft, fSide, 0u);
    } else if (oldLeft < fLeft) {
      std::fill_n(row(y) + oldLeft, fLeft - oldLeft, 0u);
    } else if (oldLeft > fLeft) {
      std::fill_n(row(y) + fLeft + fSide, oldLeft - fLeft, 0u);
    }
  }
  const size_t side = size_t(fSide), width = size_t(fWidth);
  if (fPasses) {
    // Read at the square's own screen position, so the picture stays still while the disc moves.
    for (size_t i = 0; i < side; ++i) std::memcpy(&fScratch[i * side], &fPicture[(size_t(fTop) + i) * width + size_t(fLeft)], side * 4);
    uint32_t* __restrict out = fScratch.data();
    const uint32_t* __restrict in = fMask.data();
    for (size_t i = 0; i < fScratch.size(); ++i) out[i] = in[i] == 0 ? 0 : out[i];
    for (size_t i = 0; i < side; ++i) std::memcpy(row(fTop + int(i)) + fLeft, &fScratch[i * side], side * 4);
  } else {
    // The square: the picture in the disc, black around it.
    for (int i = 0; i < fSide; ++i) {
      // Columns within the square; the three writes below meet at these bounds and cover each
      // pixel once.
      const int y = fTop + i, in = fRadius - fHalf[size_t(i)], out = fRadius + fHalf[size_t(i)];
      uint32_t* line = row(y) + fLeft;
      std::fill_n(line, in, 0u);
      std::memcpy(line + in, &fPicture[size_t(y) * width + size_t(fLeft + in)], size_t(out - in) * 4);
      std::fill_n(line + out, fSide - out, 0u);
    }
  }
  return {std::min(oldLeft, fLeft), std::min(oldTop, fTop), std::max(oldLeft, fLeft) + fSide,
          std::max(oldTop, fTop) + fSide};
}

}  // namespace floor_client
