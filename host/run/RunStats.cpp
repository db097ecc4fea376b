/*
 * Measures a period by reading the wait statistics, the CPU time and the clock at Begin and again
 * at End, and working with the differences. CountFrame notes the first and last frame in between.
 * Print needs End to have run, while PeriodsSoFar takes a fresh reading and works during the
 * period.
 */
#include "RunStats.h"

#include "OneLine.h"

#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>

namespace host {
namespace {

// While this is 0, Print gives 0.0 ms as the time to the first frame.
bigtime_t gProgramStart = 0;

}  // namespace

void NoteProgramStart() { gProgramStart = system_time(); }

bigtime_t ProcessCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User and system time together: 2.3 s and 1.4 s give 3700000.
  return bigtime_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

void RunStats::Begin() {
  get_wait_statistics(&fWaitsBegun);
  fCpuBegun = ProcessCpuTime();
  fBegun = system_time();
}

void RunStats::CountFrame() {
  const bigtime_t now = system_time();
  if (fFrames.load(std::memory_order_relaxed) == 0) fFirstFrame = now;
  fLastFrame = now;
  fFrames.fetch_add(1, std::memory_order_relaxed);
}

void RunStats::End() {
  fEnded = system_time();
  fCpuEnded = ProcessCpuTime();
  get_wait_statistics(&fWaitsEnded);
}

int64 RunStats::PeriodsSoFar() const {
  wait_statistics now{};
  get_wait_statistics(&now);
  return now.timeouts - fWaitsBegun.timeouts;
}

double RunStats::FrameRate() const {
  const int64 frames = Frames();
  const double span = double(fLastFrame - fFirstFrame) / 1e6;
  // Frames are counted against the gaps between them: 61 frames over one second make 60 fps. A
  // single frame has no gap and gives 0.
  return frames > 1 && span > 0 ? double(frames - 1) / span : 0.0;
}

void RunStats::Print(const std::string& screen) const {
  const int64 frames = Frames();
  const std::string name = screen.empty() ? "" : " " + OneLine(screen);
  if (frames == 0) {
    // Nothing to give a rate, a cost or a time for.
    std::fprintf(stderr, "stats%s: 0 frames; the saver drew none\n", name.c_str());
    return;
  }
  const int64 waits = fWaitsEnded.timeouts - fWaitsBegun.timeouts;
  const double oversleep =
      waits > 0 ? double(fWaitsEnded.totalOversleep - fWaitsBegun.totalOversleep) / double(waits) : 0.0;
  std::fprintf(stderr,
               "stats%s: %" PRId64 " frames, %.1f fps, %.1f us CPU per frame, wait oversleep %.1f us mean, "
               "first frame %.1f ms after start\n",
               name.c_str(), frames, FrameRate(), double(fCpuEnded - fCpuBegun) / double(frames), oversleep,
               gProgramStart > 0 ? double(fFirstFrame - gProgramStart) / 1e3 : 0.0);
}

}  // namespace host
