// What --stats prints at the end of a saving period: frames, the frame rate
// between the first and the last frame, the process's CPU time per frame,
// and how late the frame waits woke on average.
#pragma once

#include "OS.h"

#include <atomic>

namespace host {

// The CPU time the process has used so far, all threads, in microseconds.
[[nodiscard]] bigtime_t ProcessCpuTime();

class RunStats {
 public:
  void Begin();
  // On the drawing thread, at each frame.
  void CountFrame();
  void End();

  [[nodiscard]] int64 Frames() const { return fFrames.load(std::memory_order_relaxed); }
  [[nodiscard]] double FrameRate() const;
  [[nodiscard]] double Seconds() const { return double(fEnded - fBegun) / 1e6; }
  void Print() const;

 private:
  std::atomic<int64> fFrames{0};
  bigtime_t fFirstFrame = 0, fLastFrame = 0;
  bigtime_t fBegun = 0, fEnded = 0;
  bigtime_t fCpuBegun = 0, fCpuEnded = 0;
  wait_statistics fWaitsBegun{}, fWaitsEnded{};
};

}  // namespace host
