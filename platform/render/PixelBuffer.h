// Owned pixel memory: rows padded to a multiple of 4 bytes, zeroed when made.
// A large buffer's pages are mapped in on threads of its own meanwhile.
#pragma once

#include "PagePopulator.h"
#include "Surface.h"

#include <cstddef>
#include <optional>

namespace render {

class PixelBuffer {
 public:
  // Neither side may exceed this many pixels, and the whole buffer must fit
  // an int32 byte count.
  static constexpr int32 kMaxDimension = 16384;

  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  ~PixelBuffer();

  // B_BAD_VALUE for a space the layer cannot draw in or a size out of range,
  // B_NO_MEMORY when the memory cannot be had. On failure the buffer is empty.
  status_t Allocate(int32 width, int32 height, color_space space);
  void Release();

  [[nodiscard]] const Surface& View() const { return fSurface; }
  [[nodiscard]] size_t Length() const { return size_t(fSurface.bytesPerRow) * size_t(fSurface.height); }

  // Bytes per row for a width in a space: padded to a multiple of 4.
  [[nodiscard]] static int64 RowBytes(int32 width, color_space space);

 private:
  Surface fSurface;
  size_t fMapped = 0;  // the length mapped for a buffer that may use huge pages, 0 for one from the heap
  std::optional<PagePopulator> fPopulator;  // of a large buffer
};

}  // namespace render
