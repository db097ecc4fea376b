#include "PagePopulator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; the C library's headers of Debian 12 do not name it
#endif

namespace {

// About a millisecond of the kernel's work: zeroing and mapping 256 pages.
constexpr size_t kSlice = size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

// Gathering pages into huge ones on request ignores the system's setting,
// so it is asked only where the system has not turned huge pages off.
bool SystemAllowsHugePages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(setting, modes) && modes.find("[never]") == std::string::npos;
}

}  // namespace

PagePopulator::PagePopulator(void* start, size_t length, Then then) {
  const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(start) + page - 1) / page * page;
  const uintptr_t to = (uintptr_t(start) + length) / page * page;
  if (to <= from) {
    fComplete = true;  // not one whole page
    return;
  }
  try {
    fThread = std::jthread(
        [this, from, to, then](std::stop_token stop) { Populate(stop, reinterpret_cast<char*>(from), to - from, then); });
  } catch (const std::system_error&) {
    // No thread: the pages fault in as they are first written, as they would anyway.
  }
}

void PagePopulator::Populate(std::stop_token stop, char* start, size_t length, Then then) {
  for (size_t done = 0; done < length; done += kSlice) {
    if (stop.stop_requested()) return;
    if (madvise(start + done, std::min(kSlice, length - done), MADV_POPULATE_WRITE) != 0) return;
  }
  fComplete = true;
  if (then != Then::MayUseHugePages) return;
  // Only advice: a kernel without transparent huge pages keeps the small ones.
  // khugepaged would gather them within tens of seconds; asked, the kernel
  // does it now, on this thread, a huge page at a time (an older one says no).
  if (madvise(start, length, MADV_HUGEPAGE) != 0 || !SystemAllowsHugePages()) return;
  const uintptr_t end = uintptr_t(start) + length;
  for (uintptr_t at = (uintptr_t(start) + kHugePage - 1) / kHugePage * kHugePage; at + kHugePage <= end;
       at += kHugePage) {
    if (stop.stop_requested() || madvise(reinterpret_cast<void*>(at), kHugePage, MADV_COLLAPSE) != 0) return;
  }
}

bool PagePopulator::Finish() {
  if (fThread.joinable()) fThread.join();
  return fComplete;
}
