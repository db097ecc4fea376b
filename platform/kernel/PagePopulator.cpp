#include "PagePopulator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace {

// About a millisecond of the kernel's work: zeroing and mapping 256 pages.
constexpr size_t kSlice = size_t(1) << 20;

}  // namespace

PagePopulator::PagePopulator(void* start, size_t length) {
  const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(start) + page - 1) / page * page;
  const uintptr_t to = (uintptr_t(start) + length) / page * page;
  if (to <= from) {
    fComplete = true;  // not one whole page
    return;
  }
  try {
    fThread = std::jthread(
        [this, from, to](std::stop_token stop) { Populate(stop, reinterpret_cast<char*>(from), to - from); });
  } catch (const std::system_error&) {
    // No thread: the pages fault in as they are first written, as they would anyway.
  }
}

void PagePopulator::Populate(std::stop_token stop, char* start, size_t length) {
  for (size_t done = 0; done < length; done += kSlice) {
    if (stop.stop_requested()) return;
    if (madvise(start + done, std::min(kSlice, length - done), MADV_POPULATE_WRITE) != 0) return;
  }
  fComplete = true;
}

bool PagePopulator::Finish() {
  if (fThread.joinable()) fThread.join();
  return fComplete;
}
