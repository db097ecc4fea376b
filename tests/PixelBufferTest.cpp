#include "PixelBuffer.h"

#include "Errors.h"
#include "OS.h"
#include "PageFaults.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The whole pages inside a buffer's bytes (one from the heap need not start on a page).
struct WholePages {
  uint8* start;
  size_t length;
};

WholePages WholePagesOf(const render::PixelBuffer& buffer) {
  const uintptr_t page = PageSize(), bits = reinterpret_cast<uintptr_t>(buffer.View().bits);
  const uintptr_t from = (bits + page - 1) / page * page, to = (bits + buffer.Length()) / page * page;
  return {reinterpret_cast<uint8*>(from), to - from};
}

bool LastPageResident(const WholePages& pages) {
  return CountResident(pages.start + pages.length - PageSize(), PageSize()) == 1;
}

TEST(PixelBufferTest, AScreenSizedBufferIsInMemoryBeforeItIsWritten) {
  if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_WRITE in this kernel";
  render::PixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(1920, 1080, B_RGB32), B_OK);
  const WholePages pages = WholePagesOf(buffer);
  // Its pages come in on a thread of their own, the last one last.
  for (int tries = 0; tries < 500 && !LastPageResident(pages); ++tries) snooze(10000);
  ASSERT_TRUE(LastPageResident(pages)) << "the buffer's last page was never mapped in";
  const size_t count = pages.length / PageSize();
  EXPECT_EQ(CountResident(pages.start, pages.length), count);
  EXPECT_LT(FaultsWriting(pages.start, pages.length), long(count / 50))
      << "writing it takes no page fault (a few may be the runtime's own)";
}

#if !defined(__SANITIZE_ADDRESS__)  // there every buffer comes from the heap

TEST(PixelBufferTest, ALargeBufferIsMappedInSmallPagesAndThenGatheredIntoHugeOnes) {
  if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_WRITE in this kernel";
  {
    // A first write must not wait for a huge page: so large that its pages
    // are still coming in when it is looked at, and then let go at once.
    render::PixelBuffer buffer;
    ASSERT_EQ(buffer.Allocate(8192, 8192, B_RGB32), B_OK);
    const OwnMapping mapping = MappingHolding(buffer.View().bits);
    ASSERT_TRUE(mapping.found);
    EXPECT_TRUE(HasFlag(mapping, "nh")) << "faults in small pages: " << mapping.flags;
    EXPECT_EQ(mapping.hugeKilobytes, 0);
  }
  if (!SystemGathersHugePagesOnRequest()) GTEST_SKIP() << "this system does not gather huge pages on request";
  render::PixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(1920, 1080, B_RGB32), B_OK);
  // 8,294,400 bytes, in four huge pages (the last one's tail lies beyond them).
  constexpr long kWanted = 4 * 2048;
  OwnMapping mapping;
  for (int tries = 0; tries < 500; ++tries) {
    mapping = MappingHolding(buffer.View().bits);
    if (mapping.hugeKilobytes >= kWanted) break;
    snooze(10000);
  }
  EXPECT_EQ(mapping.hugeKilobytes, kWanted) << "kilobytes in huge pages after 5 s";
  EXPECT_TRUE(HasFlag(mapping, "hg")) << mapping.flags;
}

#endif

}  // namespace
