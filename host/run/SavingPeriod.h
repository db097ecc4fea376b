// One saving period as every run of zulp drives it: the C library's
// generator seeded, saving started in the view, the wait for the end,
// saving stopped. What ends the period is the run's own (input, the frame
// count) through PeriodEnding, --seconds, or a stop signal; a module that
// draws nothing still ends after --frames N periods, and says so.
#pragma once

#include "HostSession.h"
#include "Options.h"
#include "RunStats.h"

#include <atomic>
#include <optional>

class BView;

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

// Runs the period in the view, with the module already handed its
// settings; `seconds` bounds it when given.
PeriodOutcome RunSavingPeriod(HostSession& session, const Options& options, BView* view, RunStats& stats,
                              PeriodEnding& ending, std::optional<double> seconds);

// How a run ended, for main to turn into the exit status.
struct RunOutcome {
  int signal = 0;       // the stop signal that ended it, or 0
  bool failed = false;  // a failure at run time, already reported
  bool screenGone = false;   // one saver of several, whose screen went
  bool displayGone = false;  // one saver of several, whose display went
  bool resized = false;      // the host gave its window another size: a run at that size is to follow
  int64 frames = 0;          // drawn in it
};

}  // namespace host
