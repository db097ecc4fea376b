#include "PagePopulator.h"

#include "PageFaults.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

const size_t kPage = PageSize();

// A fresh shared mapping, as a window's image is: no page of it in memory yet.
class SharedPages {
 public:
  explicit SharedPages(size_t pages) : fLength(pages * kPage) {
    const int memory = memfd_create("populator-test", MFD_CLOEXEC);
    if (memory >= 0 && ftruncate(memory, off_t(fLength)) == 0) {
      void* bits = mmap(nullptr, fLength, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
      if (bits != MAP_FAILED) fBits = static_cast<char*>(bits);
    }
    if (memory >= 0) close(memory);
  }
  ~SharedPages() {
    if (fBits != nullptr) munmap(fBits, fLength);
  }
  SharedPages(const SharedPages&) = delete;
  SharedPages& operator=(const SharedPages&) = delete;

  [[nodiscard]] char* Bits() const { return fBits; }
  [[nodiscard]] size_t Length() const { return fLength; }
  [[nodiscard]] char* Page(size_t index) const { return fBits + index * kPage; }

 private:
  size_t fLength;
  char* fBits = nullptr;
};

class PagePopulatorTest : public testing::Test {
 protected:
  void SetUp() override {
    // Before Linux 5.14 the kernel has no way to do it (and the populator says so).
    if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_WRITE in this kernel";
  }
};

TEST_F(PagePopulatorTest, ThePagesAreInBeforeTheyAreWrittenAndWritingThemTakesNoFault) {
  constexpr size_t kPages = 1000;  // several slices
  SharedPages fresh(kPages), populated(kPages);
  ASSERT_NE(fresh.Bits(), nullptr);
  ASSERT_NE(populated.Bits(), nullptr);
  // What it saves: a fresh mapping faults once a page.
  EXPECT_GE(FaultsWriting(fresh.Bits(), fresh.Length()), long(kPages));

  PagePopulator populator(populated.Bits(), populated.Length());
  ASSERT_TRUE(populator.Finish());
  EXPECT_EQ(CountResident(populated.Bits(), populated.Length()), kPages);
  // (A few faults may be the runtime's own, a sanitizer's say: far fewer than one a page.)
  EXPECT_LT(FaultsWriting(populated.Bits(), populated.Length()), long(kPages / 50))
      << "every page was mapped in, writable";
}

TEST_F(PagePopulatorTest, ItChangesNoByteOfTheRange) {
  constexpr size_t kPages = 300;
  SharedPages pages(kPages);
  ASSERT_NE(pages.Bits(), nullptr);
  // Some pages written before, the rest never: each must read as it was.
  for (size_t i = 0; i < kPages; i += 7) std::memset(pages.Page(i), int(i % 251) + 1, kPage);

  PagePopulator populator(pages.Bits(), pages.Length());
  ASSERT_TRUE(populator.Finish());
  for (size_t i = 0; i < kPages; ++i) {
    const char expected = i % 7 == 0 ? char(i % 251 + 1) : 0;
    const char* page = pages.Page(i);
    ASSERT_TRUE(page[0] == expected && std::memcmp(page, page + 1, kPage - 1) == 0) << "page " << i;
  }
}

// A range that starts or ends inside a page: only the pages wholly inside it
// are mapped in, and nothing beyond it is touched.
TEST_F(PagePopulatorTest, OnlyWholePagesInsideTheRange) {
  struct Case {
    size_t startByte, endByte;  // in a mapping of 8 pages
    size_t firstIn, lastIn;     // the pages to be mapped in, [firstIn, lastIn)
  };
  const size_t p = kPage;
  const Case cases[] = {
      {0, 8 * p, 0, 8},              // all of it
      {1, 8 * p, 1, 8},              // the first page is only partly in
      {2 * p, 6 * p - 1, 2, 5},      // nor the last
      {p + 100, 3 * p - 100, 2, 2},  // no whole page at all
  };
  for (const Case& c : cases) {
    SharedPages pages(8);
    ASSERT_NE(pages.Bits(), nullptr);
    PagePopulator populator(pages.Bits() + c.startByte, c.endByte - c.startByte);
    EXPECT_TRUE(populator.Finish()) << c.startByte << ".." << c.endByte;
    const std::vector<bool> resident = ResidentPages(pages.Bits(), pages.Length());
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(resident[i], i >= c.firstIn && i < c.lastIn)
          << "page " << i << " of the range " << c.startByte << ".." << c.endByte;
    }
  }
}

TEST_F(PagePopulatorTest, OnceDestroyedItMapsNoMore) {
  // Large enough to be under way when the populator goes.
  const size_t length = size_t(256) << 20;
  void* bits = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(bits, MAP_FAILED);
  {
    PagePopulator populator(bits, length);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const size_t atEnd = CountResident(bits, length);
  EXPECT_LT(atEnd, length / kPage) << "it stopped when told, not at the end of the range";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CountResident(bits, length), atEnd) << "its thread went on after the destructor returned";
  ASSERT_EQ(munmap(bits, length), 0);
}

// A private mapping aligned to a huge page and kept out of them, as a large
// pixel buffer is made.
class AlignedPages {
 public:
  explicit AlignedPages(size_t hugePages) : fLength(hugePages * kHuge) {
    void* mapped = mmap(nullptr, fLength + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    fMapped = static_cast<char*>(mapped);
    fBits = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) / kHuge * kHuge);
    madvise(fBits, fLength, MADV_NOHUGEPAGE);
  }
  ~AlignedPages() {
    if (fMapped != nullptr) munmap(fMapped, fLength + kHuge);
  }
  AlignedPages(const AlignedPages&) = delete;
  AlignedPages& operator=(const AlignedPages&) = delete;

  static constexpr size_t kHuge = size_t(2) << 20;
  [[nodiscard]] char* Bits() const { return fBits; }
  [[nodiscard]] size_t Length() const { return fLength; }

 private:
  size_t fLength;
  char* fMapped = nullptr;
  char* fBits = nullptr;
};

TEST_F(PagePopulatorTest, WhatItTellsTheKernelOnceThePagesAreIn) {
  const bool gathers = SystemGathersHugePagesOnRequest();
  struct Case {
    PagePopulator::Then then;
    bool mayUseHugePages;
  };
  for (const Case c : {Case{PagePopulator::Then::Nothing, false}, Case{PagePopulator::Then::MayUseHugePages, true}}) {
    AlignedPages pages(2);
    ASSERT_NE(pages.Bits(), nullptr);
    PagePopulator populator(pages.Bits(), pages.Length(), c.then);
    ASSERT_TRUE(populator.Finish());
    EXPECT_EQ(CountResident(pages.Bits(), pages.Length()), pages.Length() / kPage);
    // The flags of the mapping this range now is (advice splits a mapping at its ends).
    const OwnMapping mapping = MappingHolding(pages.Bits());
    ASSERT_TRUE(mapping.found);
    EXPECT_EQ(HasFlag(mapping, "hg"), c.mayUseHugePages) << mapping.flags;
    EXPECT_EQ(HasFlag(mapping, "nh"), !c.mayUseHugePages) << mapping.flags;
    // Gathered before Finish returns, where the kernel does it on request.
    const long expected = c.mayUseHugePages && gathers ? long(pages.Length() / 1024) : 0;
    EXPECT_EQ(mapping.hugeKilobytes, expected) << "kilobytes in huge pages";
  }
}

TEST_F(PagePopulatorTest, MemoryTheKernelCannotMapIsReported) {
  // A range whose end is not mapped: the populator stops there, and says so,
  // whichever of its threads met it.
  struct Case {
    const char* what;
    size_t pages, unmappedFrom;
  };
  const size_t megabyte = (size_t(1) << 20) / kPage;
  const Case cases[] = {
      {"a range of one part, its second half", 4, 2},
      {"the last megabyte of a range in parts", 16 * megabyte, 15 * megabyte},
  };
  for (const Case& c : cases) {
    SharedPages pages(c.pages);
    ASSERT_NE(pages.Bits(), nullptr);
    const size_t hole = (c.pages - c.unmappedFrom) * kPage;
    ASSERT_EQ(munmap(pages.Page(c.unmappedFrom), hole), 0);
    PagePopulator populator(pages.Bits(), c.pages * kPage);
    EXPECT_FALSE(populator.Finish()) << c.what;
    // Mapped again, so that the fixture's unmapping has all of it to unmap.
    ASSERT_EQ(mmap(pages.Page(c.unmappedFrom), hole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0),
              pages.Page(c.unmappedFrom));
  }
}

TEST_F(PagePopulatorTest, ThePartsOfALargeRangeAreMappedInEachOnItsOwn) {
  // Each part has a thread of its own: memory that cannot be mapped stops
  // only the part it lies in. Mapped in from start to end, nothing after
  // the hole would be in.
  if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "too few processors for more than one part";
  const size_t megabyte = (size_t(1) << 20) / kPage;
  const size_t pages = 16 * megabyte, holeFrom = 2 * megabyte, holeTo = 3 * megabyte;
  SharedPages range(pages);
  ASSERT_NE(range.Bits(), nullptr);
  ASSERT_EQ(munmap(range.Page(holeFrom), (holeTo - holeFrom) * kPage), 0);
  PagePopulator populator(range.Bits(), pages * kPage);
  EXPECT_FALSE(populator.Finish());
  EXPECT_EQ(CountResident(range.Page(0), holeFrom * kPage), holeFrom) << "before the hole";
  EXPECT_EQ(CountResident(range.Page(pages - 4 * megabyte), 4 * megabyte * kPage), 4 * megabyte) << "the last part";
  ASSERT_EQ(mmap(range.Page(holeFrom), (holeTo - holeFrom) * kPage, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
            range.Page(holeFrom));
}

}  // namespace
