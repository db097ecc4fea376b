// What --stats prints at the end of a saving period: frames, the frame rate
// between the first and the last frame, the process's CPU time per frame,
// and how late the frame waits woke on average.
#pragma once

#include "OS.h"

#include <atomic>
#include <string>

namespace host {

// The CPU time the process has used so far, all threads, in microseconds.
[[nodiscard]] bigtime_t ProcessCpuTime();

// The moment the program started (its main), for the time to the first frame.
void NoteProgramStart();

class RunStats {
 public:
  void Begin();
  // On the drawing thread, at each frame.
  void CountFrame();
  void End();

  [[nodiscard]] int64 Frames() const { return fFrames.load(std::memory_order_relaxed); }
  [[nodiscard]] double FrameRate() const;
  [[nodiscard]] double Seconds() const { return double(fEnded - fBegun) / 1e6; }
  // Frames over the whole period, set-up included: what the summary line says.
  [[nodiscard]] double OverallRate() const { return Seconds() > 0 ? double(Frames()) / Seconds() : 0.0; }
  // The frame periods that have passed since Begin: the timed waits of the
  // animation thread that timed out, whether or not the frame drew anything.
  [[nodiscard]] int64 PeriodsSoFar() const;
  // True when --frames N cannot be met by counting frames: N frame periods
  // passed and not one frame was presented (the module has nothing to draw).
  [[nodiscard]] bool NoFramesAfter(int64 periods) const { return Frames() == 0 && PeriodsSoFar() >= periods; }
  // On standard error; `screen` names the screen when a run covers several.
  void Print(const std::string& screen = {}) const;

 private:
  std::atomic<int64> fFrames{0};
  bigtime_t fFirstFrame = 0, fLastFrame = 0;
  bigtime_t fBegun = 0, fEnded = 0;
  bigtime_t fCpuBegun = 0, fCpuEnded = 0;
  wait_statistics fWaitsBegun{}, fWaitsEnded{};
};

}  // namespace host
