// Maps the pages of a range of memory in, writable, on threads of its own.
//
// A screen-sized image that the saver draws into a little at a time would
// otherwise take a page fault for every page the aperture first reaches,
// for many seconds, each one on the drawing thread's frame. Mapping the
// range in reads and writes none of its bytes, so drawing may go on
// meanwhile; it is done a slice at a time, so that the threads stop soon
// when told and never hold the process's memory map for long. A range of
// several megabytes is split into parts mapped in at once, on up to four
// threads where the machine has the processors.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

class PagePopulator {
 public:
  // What the kernel is told of the range once every page of it is in.
  enum class Then {
    Nothing,
    // It may gather the pages into huge ones, and is asked to at once:
    // fewer TLB misses for whatever walks the range later.
    MayUseHugePages,
  };

  // Starts at once. The whole pages inside the range are mapped in; the
  // partial ones at its ends are left to fault as they are reached.
  PagePopulator(void* start, size_t length, Then then = Then::Nothing);
  // Stops after the slices under way and waits for the threads: the range
  // may be unmapped once this returns.
  ~PagePopulator() = default;
  PagePopulator(const PagePopulator&) = delete;
  PagePopulator& operator=(const PagePopulator&) = delete;

  // Waits until the threads are done. True when every whole page of the range
  // was mapped in; false when the kernel would not (it predates Linux 5.14,
  // or the memory ran out) or no thread could be had.
  bool Finish();

 private:
  void Populate(std::stop_token stop, char* start, size_t length, Then then);

  std::atomic<bool> fComplete{false};
  std::jthread fThread;  // last: it stops and joins before the flag goes
};
