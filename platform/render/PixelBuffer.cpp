#include "PixelBuffer.h"

#include "Errors.h"

#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace render {
namespace {

// Large buffers (a screen, a snapshot, a backing store) are mapped in on
// threads of their own as soon as they are made, beside their first writer:
// otherwise each page the drawing first reaches is allocated and zeroed
// inside a frame, until the saver has been all over the screen.
constexpr size_t kMapInAheadFrom = size_t(1) << 20;
// Buffers of 2 MB and more may then be gathered into huge pages: the frames
// walk them with fewer TLB misses (a tenth of the CPU at radius 400). They
// are not faulted in as huge pages: each such fault takes a fresh 2 MB block,
// which on a virtual machine whose host takes free memory back costs some
// 10 ms to back again (8 MB took 25-35 ms, against 5 in small pages), and the
// screen's snapshot is written just before the first frame.
constexpr size_t kHugePage = size_t(2) << 20;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer watches the heap, not mappings of our own: every buffer from the heap there.
constexpr bool kUseHugePages = false;
#else
constexpr bool kUseHugePages = true;
#endif

// Zeroed memory of at least `length` bytes aligned to a huge page, in small
// pages until told otherwise; null when none can be had. Its size for munmap
// is returned in `mapped`.
void* MapForHugePages(size_t length, size_t& mapped) {
  mapped = (length + kHugePage - 1) / kHugePage * kHugePage;
  const size_t reserve = mapped + kHugePage;
  void* start = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(start);
  const uintptr_t aligned = (base + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > base) munmap(start, aligned - base);
  if (base + reserve > aligned + mapped) munmap(reinterpret_cast<void*>(aligned + mapped), base + reserve - aligned - mapped);
  void* bits = reinterpret_cast<void*>(aligned);
  // Where every mapping gets huge pages unasked, this one waits for its populator.
  madvise(bits, mapped, MADV_NOHUGEPAGE);
  return bits;
}

}  // namespace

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
  const size_t length = size_t(rowBytes * height);
  const bool mapped = kUseHugePages && length >= kHugePage;
  void* bits = mapped ? MapForHugePages(length, fMapped) : std::calloc(length, 1);
  if (bits == nullptr) {
    fMapped = 0;
    return B_NO_MEMORY;
  }
  fSurface = {static_cast<uint8*>(bits), int32(rowBytes), width, height, space};
  if (mapped) {
    fPopulator.emplace(bits, fMapped, PagePopulator::Then::MayUseHugePages);
  } else if (length >= kMapInAheadFrom) {
    fPopulator.emplace(bits, length);
  }
  return B_OK;
}

void PixelBuffer::Release() {
  fPopulator.reset();  // its thread is done with the range before the range goes
  if (fMapped != 0) {
    munmap(fSurface.bits, fMapped);
  } else {
    std::free(fSurface.bits);
  }
  fMapped = 0;
  fSurface = {};
}

}  // namespace render
