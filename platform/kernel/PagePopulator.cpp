#include "PagePopulator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
// A range is split into parts of at least this much, on at most MostParts threads.
constexpr size_t kLeastPart = size_t(2) << 20;

// One processor is left to the range's writer; more than four threads map
// a screen's image in no faster.
constexpr size_t kMostParts = 4;
size_t MostParts() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 2 ? std::min<size_t>(kMostParts, processors - 1) : 1;
}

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
  // A large range goes in parts, each on a thread: the kernel maps pages in
  // on several processors at once, and on a virtual machine whose host has
  // to back fresh memory first, a part takes about as long as the whole
  // would on one. This thread starts the others once its first slice is in,
  // since the range's first writer is most often at its start.
  const size_t parts = std::clamp<size_t>(length / kLeastPart, 1, MostParts());
  const size_t part = ((length + parts - 1) / parts + kSlice - 1) / kSlice * kSlice;
  std::atomic<bool> allIn{true};
  auto mapIn = [&stop, &allIn, start](size_t from, size_t to) {
    for (size_t done = from; done < to; done += kSlice) {
      if (stop.stop_requested() || madvise(start + done, std::min(kSlice, to - done), MADV_POPULATE_WRITE) != 0) {
        allIn = false;
        return;
      }
    }
  };
  {
    const size_t firstSlice = std::min({kSlice, part, length});
    mapIn(0, firstSlice);
    std::array<std::jthread, kMostParts - 1> others;
    size_t started = 0;
    for (size_t from = part; from < length; from += part) {
      const size_t to = std::min(length, from + part);
      try {
        others[started++] = std::jthread([&mapIn, from, to] { mapIn(from, to); });
      } catch (const std::system_error&) {
        mapIn(from, to);  // no thread: this one does that part too
      }
    }
    mapIn(firstSlice, std::min(length, part));
  }  // the others are joined here
  if (!allIn) return;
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
