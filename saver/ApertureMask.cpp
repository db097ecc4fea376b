#include "ApertureMask.h"

#include <cstring>

namespace {

// One linear walk over the whole buffers, padding bytes included; written as
// a select so that the compiler turns it into vector blends.
template <typename Pixel>
[[gnu::always_inline]] inline void Select(uint8* __restrict picture, const uint8* __restrict mask, size_t length,
                                          Pixel reference) {
  auto* out = reinterpret_cast<Pixel*>(picture);
  const auto* in = reinterpret_cast<const Pixel*>(mask);
  const size_t count = length / sizeof(Pixel);
  for (size_t i = 0; i < count; ++i) out[i] = in[i] == reference ? reference : out[i];
}

// Built for the baseline processor and, on x86-64, for AVX2, chosen at load
// time. Not in sanitizer builds: their runtimes are not up yet when the
// loader picks a clone.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define ZULP_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define ZULP_VECTOR_CLONES
#endif
ZULP_VECTOR_CLONES void Select8(uint8* picture, const uint8* mask, size_t length, uint8 reference) {
  Select<uint8>(picture, mask, length, reference);
}
ZULP_VECTOR_CLONES void Select16(uint8* picture, const uint8* mask, size_t length, uint16 reference) {
  Select<uint16>(picture, mask, length, reference);
}
ZULP_VECTOR_CLONES void Select32(uint8* picture, const uint8* mask, size_t length, uint32 reference) {
  Select<uint32>(picture, mask, length, reference);
}

// Three-byte pixels do not tile a padded row, so they go row by row.
void SelectReference24(uint8* picture, const uint8* mask, size_t length, int32 bytesPerRow) {
  if (bytesPerRow <= 0) return;
  const size_t pixelsPerRow = size_t(bytesPerRow) / 3;
  for (size_t row = 0; row + size_t(bytesPerRow) <= length; row += size_t(bytesPerRow)) {
    for (size_t i = 0; i < pixelsPerRow; ++i) {
      const size_t at = row + i * 3;
      if (std::memcmp(mask + at, mask, 3) == 0) std::memcpy(picture + at, mask, 3);
    }
  }
}

template <typename Pixel>
Pixel FirstPixel(const uint8* mask) {
  Pixel value;
  std::memcpy(&value, mask, sizeof value);
  return value;
}

}  // namespace

void ApplyApertureMask(uint8* picture, const uint8* mask, size_t length, int32 bytesPerRow, color_space space,
                       uint8 backgroundIndex) {
  if (picture == nullptr || mask == nullptr || length == 0) return;
  switch (space) {
    case B_CMAP8: Select8(picture, mask, length, backgroundIndex); return;
    case B_RGB32: Select32(picture, mask, length, 0u); return;
    default: break;
  }
  switch (bytes_per_pixel(space)) {
    case 1: Select8(picture, mask, length, FirstPixel<uint8>(mask)); return;
    case 2: Select16(picture, mask, length, FirstPixel<uint16>(mask)); return;
    case 3: SelectReference24(picture, mask, length, bytesPerRow); return;
    case 4: Select32(picture, mask, length, FirstPixel<uint32>(mask)); return;
    default: return;
  }
}
