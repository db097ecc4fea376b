#include "ApertureMask.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Pixels as 32-bit values; stored in the space's pixel size.
std::vector<uint8> Pack(const std::vector<uint32>& values, int32 bytes) {
  std::vector<uint8> out(values.size() * size_t(bytes));
  for (size_t i = 0; i < values.size(); ++i) std::memcpy(out.data() + i * size_t(bytes), &values[i], size_t(bytes));
  return out;
}

std::vector<uint32> Unpack(const std::vector<uint8>& bytes, int32 size) {
  std::vector<uint32> out(bytes.size() / size_t(size));
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes.data() + i * size_t(size), size_t(size));
  return out;
}

TEST(ApertureMaskTest, MaskSelectsAndPictureIsNeverLookedAt) {
  struct Case {
    const char* what;
    color_space space;
    uint8 backgroundIndex;
    std::vector<uint32> mask, picture, expected;
  };
  const Case cases[] = {
      // The colour map's background index selects; the picture's own 3 inside the disc stays.
      {"cmap8", B_CMAP8, 3, {3, 3, 255, 255, 3, 7, 255, 3}, {9, 8, 3, 6, 5, 4, 3, 2}, {3, 3, 3, 6, 3, 4, 3, 3}},
      // Only an all-zero word selects; black with a fourth byte of 1 selects nothing.
      {"rgb32", B_RGB32, 0, {0, 0x01000000, 0x00777477, 0}, {0x11, 0x22, 0, 0x44}, {0, 0x22, 0, 0}},
      // Whatever the first pixel holds: 32 bits are never matched against it.
      {"rgb32 from inside the disc", B_RGB32, 0, {0x00777477, 0, 0x00777477}, {1, 2, 3}, {1, 0, 3}},
      // The mask's first pixel is the reference, whatever it holds.
      {"rgb15", B_RGB15, 0, {0x1234, 0x39ce, 0x1234, 0x39ce}, {1, 2, 3, 4}, {0x1234, 2, 0x1234, 4}},
      // 5:6:5 is masked too, so the aperture is a disc there as well.
      {"rgb16", B_RGB16, 0, {0, 0x73ae, 0x73ae, 0}, {5, 6, 7, 8}, {0, 6, 7, 0}},
  };
  for (const Case& c : cases) {
    const int32 bytes = bytes_per_pixel(c.space);
    std::vector<uint8> picture = Pack(c.picture, bytes);
    const std::vector<uint8> mask = Pack(c.mask, bytes);
    ApplyApertureMask(picture.data(), mask.data(), picture.size(), int32(picture.size()), c.space, c.backgroundIndex);
    EXPECT_EQ(Unpack(picture, bytes), c.expected) << c.what;
  }
}

TEST(ApertureMaskTest, ThreeBytePixelsAreMaskedRowByRow) {
  // Two rows of two pixels, each row padded to 8 bytes.
  const uint8 mask[16] = {0, 0, 0, 9, 9, 9, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0};
  uint8 picture[16] = {1, 2, 3, 4, 5, 6, 7, 7, 1, 2, 3, 4, 5, 6, 7, 7};
  ApplyApertureMask(picture, mask, sizeof picture, 8, B_RGB24, 0);
  const uint8 expected[16] = {0, 0, 0, 4, 5, 6, 7, 7, 1, 2, 3, 0, 0, 0, 7, 7};
  EXPECT_EQ(std::memcmp(picture, expected, sizeof picture), 0);

  // All three bytes must match: a pixel that differs only in its last is kept.
  const uint8 nearly[6] = {1, 2, 3, 1, 2, 4};
  uint8 kept[6] = {9, 9, 9, 8, 8, 8};
  ApplyApertureMask(kept, nearly, sizeof kept, 6, B_RGB24, 0);
  const uint8 keptExpected[6] = {1, 2, 3, 8, 8, 8};
  EXPECT_EQ(std::memcmp(kept, keptExpected, sizeof kept), 0);

  // Rows of no bytes or fewer tile nothing: the picture is left as it is.
  for (const int32 bytesPerRow : {0, -8}) {
    uint8 untouched[16] = {1, 2, 3, 4, 5, 6, 7, 7, 1, 2, 3, 4, 5, 6, 7, 7};
    ApplyApertureMask(untouched, mask, sizeof untouched, bytesPerRow, B_RGB24, 0);
    EXPECT_EQ(untouched[0], 1) << bytesPerRow;
    EXPECT_EQ(untouched[12], 5) << bytesPerRow;
  }
}

// Buffers of no bytes are not read at all, not even for a reference pixel:
// both start on a page nothing may touch, so a read would end the test.
TEST(ApertureMaskTest, EmptyBuffersAreNotRead) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* const pages = mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  uint8* const guarded = static_cast<uint8*>(pages) + page;
  ASSERT_EQ(mprotect(guarded, page, PROT_NONE), 0);
  for (const color_space space : {B_CMAP8, B_RGB15, B_RGB16, B_RGB24, B_RGB32}) {
    ApplyApertureMask(guarded, guarded, 0, 4, space, 0);
  }
  munmap(pages, page * 2);
}

TEST(ApertureMaskTest, WholeBufferIsWalkedIncludingTheTail) {
  // Long enough that a vectorised loop has a body and a remainder.
  for (const size_t count : {1u, 7u, 33u, 1001u}) {
    std::vector<uint32> mask(count), picture(count), expected(count);
    for (size_t i = 0; i < count; ++i) {
      mask[i] = (i * 7919) % 3 == 0 ? 0 : 0x00777477;
      picture[i] = uint32(i + 1);
      expected[i] = mask[i] == 0 ? 0 : picture[i];
    }
    std::vector<uint8> bytes = Pack(picture, 4);
    const std::vector<uint8> maskBytes = Pack(mask, 4);
    ApplyApertureMask(bytes.data(), maskBytes.data(), bytes.size(), 4, B_RGB32, 0);
    EXPECT_EQ(Unpack(bytes, 4), expected) << count;
  }
}

// The pass against the plain walk it stands for, pixel by pixel: masks of a
// disc (blocks it skips whole, blocks it selects in, the rim between) and of
// scattered pixels, with pictures that hold the reference value themselves,
// in every space and at lengths that end inside a block.
TEST(ApertureMaskTest, EveryMaskGivesWhatThePlainWalkGives) {
  struct Case {
    color_space space;
    uint8 backgroundIndex;
  };
  const Case spaces[] = {{B_CMAP8, 3}, {B_RGB15, 0}, {B_RGB16, 0}, {B_RGB32, 0}};
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const Case& c : spaces) {
    const int32 bytes = bytes_per_pixel(c.space);
    for (const int side : {1, 5, 40, 200}) {
      for (const bool scattered : {false, true}) {
        const int32 bytesPerRow = (side * bytes + 3) / 4 * 4 + (side % 2) * 4;  // padded, sometimes beyond a word
        const size_t length = size_t(bytesPerRow) * size_t(side);
        std::vector<uint8> mask(length, 0x5a), picture(length), plain;
        // The reference: the colour map's index, 0 in 32 bits, else the first pixel as it stands.
        const uint32 reference = c.space == B_CMAP8 ? c.backgroundIndex : c.space == B_RGB32 ? 0 : 0x1234u;
        for (int y = 0; y < side; ++y)
          for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
            const bool outside = scattered ? next() % 5 == 0 : dx * dx + dy * dy > side * side / 4.0;
            const uint32 value = outside || (x == 0 && y == 0) ? reference : 0x7777u + uint32(next() % 3);
            std::memcpy(&mask[size_t(y) * size_t(bytesPerRow) + size_t(x) * size_t(bytes)], &value, size_t(bytes));
          }
        for (uint8& byte : picture) byte = next() % 4 == 0 ? uint8(reference) : uint8(next());
        plain = picture;
        for (size_t at = 0; at + size_t(bytes) <= length; at += size_t(bytes)) {
          if (std::memcmp(&mask[at], &reference, size_t(bytes)) == 0) std::memcpy(&plain[at], &reference, size_t(bytes));
        }
        ApplyApertureMask(picture.data(), mask.data(), length, bytesPerRow, c.space, c.backgroundIndex);
        EXPECT_EQ(picture, plain) << "space " << c.space << ", side " << side << (scattered ? ", scattered" : ", a disc");
      }
    }
  }
}

}  // namespace
