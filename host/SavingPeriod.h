// One saving period as every run of zulp drives it: the module handed its
// settings, the C library's generator seeded, saving started in the view,
// the wait for the end, saving stopped. What ends the period is the mode's
// own (input, the frame count) through PeriodEnding, --seconds, or a stop
// signal; a module that draws nothing still ends after --frames N periods.
#pragma once

#include "HostSession.h"
#include "Options.h"
#include "RunStats.h"

#include <atomic>
#include <optional>

class BView;
class BWindow;

namespace host {

// Asked for from any thread; the main thread's wait wakes on its descriptor.
class PeriodEnding {
 public:
  PeriodEnding();
  ~PeriodEnding();
  PeriodEnding(const PeriodEnding&) = delete;
  PeriodEnding& operator=(const PeriodEnding&) = delete;

  void Request();
  [[nodiscard]] bool Requested() const { return fRequested.load(); }
  [[nodiscard]] int Descriptor() const { return fFd; }

 private:
  int fFd = -1;
  std::atomic<bool> fRequested{false};
};

struct PeriodOutcome {
  int signal = 0;  // the stop signal that ended it, or 0
  unsigned seed = 0;
};

// Runs the period in the view; `seconds` bounds it when given.
PeriodOutcome RunSavingPeriod(HostSession& session, const Options& options, BView* view, RunStats& stats,
                              PeriodEnding& ending, std::optional<double> seconds);

// The end of every run: the window goes, the display is put back, and a stop
// signal taken at any point ends the process by that signal. Otherwise returns `status`.
int EndRun(BWindow* window, int signal, int status);

}  // namespace host
