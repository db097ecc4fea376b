// What a test sees of memory pages: which are in memory, the faults this
// thread takes writing them, which of its mappings may use huge pages, and
// which pages another process has mapped.
#pragma once

#include "Eventually.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

inline size_t PageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

// The whole pages inside a range (memory from the heap need not start on a page).
struct WholePages {
  unsigned char* start;
  size_t length;
};

inline WholePages WholePagesIn(const void* bits, size_t length) {
  const size_t page = PageSize();
  const auto from = (reinterpret_cast<uintptr_t>(bits) + page - 1) / page * page;
  const auto to = (reinterpret_cast<uintptr_t>(bits) + length) / page * page;
  return {reinterpret_cast<unsigned char*>(from), to > from ? to - from : 0};
}

// Whether each page of a page-aligned range is in memory.
inline std::vector<bool> ResidentPages(const void* start, size_t length) {
  std::vector<unsigned char> in((length + PageSize() - 1) / PageSize());
  std::vector<bool> resident(in.size(), false);
  if (mincore(const_cast<void*>(start), length, in.data()) != 0) return resident;
  for (size_t i = 0; i < in.size(); ++i) resident[i] = (in[i] & 1) != 0;
  return resident;
}

inline size_t CountResident(const void* start, size_t length) {
  size_t count = 0;
  for (bool page : ResidentPages(start, length)) count += page ? 1 : 0;
  return count;
}

// The page faults this thread takes writing one byte into each page of a
// page-aligned range. The sanitizers' checks are left out: they would count
// the faults of their own shadow of the range too.
__attribute__((no_sanitize("address", "thread"))) inline long FaultsWriting(void* start, size_t length) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  for (size_t at = 0; at < length; at += PageSize()) *(static_cast<volatile char*>(start) + at) = 1;
  getrusage(RUSAGE_THREAD, &after);
  return after.ru_minflt - before.ru_minflt;
}

// The page faults this thread takes reading one byte of each page of a
// page-aligned range (the sanitizers' checks left out, as above).
__attribute__((no_sanitize("address", "thread"))) inline long FaultsReading(const void* start, size_t length) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  unsigned char sum = 0;
  for (size_t at = 0; at < length; at += PageSize()) sum ^= *(static_cast<const volatile unsigned char*>(start) + at);
  getrusage(RUSAGE_THREAD, &after);
  (void)sum;
  return after.ru_minflt - before.ru_minflt;
}

// Whether the kernel can map pages in ahead of use (Linux 5.14 and later).
inline bool KernelMapsPagesInAhead() {
  void* page = mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  const bool can = madvise(page, PageSize(), MADV_POPULATE_WRITE) == 0;
  munmap(page, PageSize());
  return can;
}

// Whether a range that a thread maps in ahead (the last page last) is all in
// memory within five seconds, so that writing it then takes no page fault
// (a few may be the runtime's own).
inline testing::AssertionResult MappedInAhead(const void* bits, size_t length) {
  const WholePages pages = WholePagesIn(bits, length);
  const size_t count = pages.length / PageSize();
  if (count == 0) return testing::AssertionFailure() << "not one whole page";
  const unsigned char* last = pages.start + pages.length - PageSize();
  if (!Eventually([&] { return CountResident(last, PageSize()) == 1; }, 50)) {
    return testing::AssertionFailure() << "the last page was never mapped in";
  }
  if (const size_t resident = CountResident(pages.start, pages.length); resident != count) {
    return testing::AssertionFailure() << resident << " of " << count << " pages are in memory";
  }
  if (const long faults = FaultsWriting(pages.start, pages.length); faults >= long(count / 50)) {
    return testing::AssertionFailure() << "writing its " << count << " pages took " << faults << " faults";
  }
  return testing::AssertionSuccess();
}

// This process's mapping that holds `address`, as its smaps tell it: its
// flags ("hg": it may use huge pages, "nh": it may not) and the kilobytes of
// it in huge pages.
struct OwnMapping {
  bool found = false;
  std::string flags;
  long hugeKilobytes = 0;
};

inline OwnMapping MappingHolding(const void* address) {
  const auto at = reinterpret_cast<unsigned long>(address);
  std::ifstream smaps("/proc/self/smaps");
  OwnMapping mapping;
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
      if (mapping.found) break;
      inside = start <= at && at < end;
      mapping.found = inside;
      continue;
    }
    if (!inside) continue;
    long kilobytes = 0;
    if (std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kilobytes) == 1) mapping.hugeKilobytes = kilobytes;
    if (line.rfind("VmFlags:", 0) == 0) mapping.flags = line.substr(8) + " ";
  }
  return mapping;
}

inline bool HasFlag(const OwnMapping& mapping, const char* flag) {
  return mapping.flags.find(std::string(" ") + flag + " ") != std::string::npos;
}

// Whether this system gathers pages into huge ones when asked (Linux 6.1
// and later, with transparent huge pages not turned off).
inline bool SystemGathersHugePagesOnRequest() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(setting, modes) || modes.find("[never]") != std::string::npos) return false;
  constexpr size_t kHuge = size_t(2) << 20;
  void* mapped = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* aligned = reinterpret_cast<char*>((reinterpret_cast<unsigned long>(mapped) + kHuge - 1) / kHuge * kHuge);
  aligned[0] = 1;
  constexpr int kCollapse = 25;  // MADV_COLLAPSE, which the C library's headers may not name
  const bool can = madvise(aligned, kHuge, MADV_HUGEPAGE) == 0 && madvise(aligned, kHuge, kCollapse) == 0;
  munmap(mapped, 2 * kHuge);
  return can;
}

// The bytes of another process's mapping of a System V shared segment of
// `length` (rounded up to whole pages) that it has mapped in, from its
// smaps: -1 when it has no such mapping.
inline long SharedSegmentResident(pid_t process, size_t length) {
  const size_t wanted = (length + PageSize() - 1) / PageSize() * PageSize();
  std::ifstream smaps("/proc/" + std::to_string(process) + "/smaps");
  bool inSegment = false;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
      inSegment = line.find("/SYSV") != std::string::npos && end - start == wanted;
      continue;
    }
    long kilobytes = 0;
    if (inSegment && std::sscanf(line.c_str(), "Rss: %ld kB", &kilobytes) == 1) return kilobytes * 1024;
  }
  return -1;
}
