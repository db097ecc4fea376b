// What a run does at each frame, on the drawing thread with the window
// locked: counts it, keeps a copy of the frame that ends the period (the
// last of --frames N, or a part of it), writes frames as PNG files
// (--record), and updates the frame-rate line (--fps). It allocates nothing
// there but the recorded files' rows.
#pragma once

#include "Failure.h"
#include "PixelBuffer.h"
#include "RunStats.h"
#include "SavingPeriod.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

class FrameRateOverlay;

class FrameLog {
 public:
  // `ending` is asked for once the last frame wanted is in.
  FrameLog(RunStats& stats, PeriodEnding& ending) : fStats(stats), fEnding(ending) {}

  // Frame `last` ends the period; with `keepBox` (in the frame's
  // coordinates; empty: all of it) a copy of it is kept, in that space.
  [[nodiscard]] std::optional<Failure> EndAfter(int64 last, bool keep, render::HalfOpenBox keepBox, int32 frameWidth,
                                                int32 frameHeight, color_space space);
  // Every `every`-th frame goes to the folder, which is made now.
  [[nodiscard]] std::optional<Failure> RecordInto(const std::string& folder, int64 every);
  void ShowRateOn(FrameRateOverlay* overlay) { fOverlay = overlay; }

  void Observe(const render::Surface& frame);

  // The copy of the last frame, once it came.
  [[nodiscard]] const render::Surface* Kept() const { return fKept ? &fCopy.View() : nullptr; }
  [[nodiscard]] int64 Recorded() const { return fRecorded; }
  // Why recording stopped, if it did.
  [[nodiscard]] const std::string& RecordError() const { return fRecordError; }
  // Once the period is over: the line that says which frame files of an
  // earlier recording in the folder this one did not replace (so the
  // folder holds no one sequence), or nothing when there are none.
  [[nodiscard]] std::string EarlierFramesLeft() const;

 private:
  void ShowRate();

  RunStats& fStats;
  PeriodEnding& fEnding;
  int64 fLast = -1;
  render::PixelBuffer fCopy;
  render::HalfOpenBox fKeepBox;  // empty: the whole frame
  bool fKeeps = false, fKept = false;
  std::string fFolder;
  int64 fEvery = 1;
  int64 fRecorded = 0;
  std::vector<int64> fEarlier;  // the numbers of the frame files in the folder before this recording
  std::string fRecordError;
  FrameRateOverlay* fOverlay = nullptr;
  bigtime_t fRateShown = 0, fCpuShown = 0;
  int64 fFramesShown = 0;
};

}  // namespace host
