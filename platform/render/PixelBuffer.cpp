#include "PixelBuffer.h"

#include "Errors.h"

#include <climits>
#include <cstdlib>

namespace render {

PixelBuffer::~PixelBuffer() { Release(); }

int64 PixelBuffer::RowBytes(int32 width, color_space space) {
  return (int64(width) * bytes_per_pixel(space) + 3) / 4 * 4;
}

status_t PixelBuffer::Allocate(int32 width, int32 height, color_space space) {
  Release();
  if (bytes_per_pixel(space) == 0 || width <= 0 || height <= 0 || width > kMaxDimension ||
      height > kMaxDimension) {
    return B_BAD_VALUE;
  }
  const int64 rowBytes = RowBytes(width, space);
  if (rowBytes * height > INT32_MAX) return B_BAD_VALUE;
  void* bits = std::calloc(size_t(rowBytes * height), 1);
  if (bits == nullptr) return B_NO_MEMORY;
  fSurface = {static_cast<uint8*>(bits), int32(rowBytes), width, height, space};
  return B_OK;
}

void PixelBuffer::Release() {
  std::free(fSurface.bits);
  fSurface = {};
}

}  // namespace render
