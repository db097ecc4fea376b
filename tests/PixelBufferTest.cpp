#include "PixelBuffer.h"

#include "Errors.h"
#include "Eventually.h"
#include "PageFaults.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelBufferTest, AScreenSizedBufferIsInMemoryBeforeItIsWritten) {
  if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_WRITE in this kernel";
  render::PixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(1920, 1080, B_RGB32), B_OK);
  EXPECT_TRUE(MappedInAhead(buffer.View().bits, buffer.Length()));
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
  Eventually([&] { return (mapping = MappingHolding(buffer.View().bits)).hugeKilobytes >= kWanted; }, 50);
  EXPECT_EQ(mapping.hugeKilobytes, kWanted) << "kilobytes in huge pages after 5 s";
  EXPECT_TRUE(HasFlag(mapping, "hg")) << mapping.flags;
}

#endif

}  // namespace
