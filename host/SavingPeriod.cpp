#include "SavingPeriod.h"

#include "Display.h"
#include "StopSignals.h"
#include "Window.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace host {

PeriodEnding::PeriodEnding() : fFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PeriodEnding::~PeriodEnding() {
  if (fFd >= 0) close(fFd);
}

void PeriodEnding::Request() {
  if (fRequested.exchange(true)) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fFd, &one, sizeof one);
}

PeriodOutcome RunSavingPeriod(HostSession& session, const Options& options, BView* view, RunStats& stats,
                              PeriodEnding& ending, std::optional<double> seconds) {
  PeriodOutcome outcome;
  const int64 frames = options.frames.value_or(-1);
  session.Initialize(HostSession::Use::Saving);
  outcome.seed = SeedOf(options);
  stats.Begin();
  std::srand(outcome.seed);
  session.Module().startSaving(view);
  // A module with nothing to draw counts no frames: N frame periods end it then.
  // Asked every few milliseconds, so only when there is a frame count to reach.
  std::function<bool()> drawsNothing;
  if (frames > 0) drawsNothing = [&] { return stats.NoFramesAfter(frames); };
  if (frames != 0) outcome.signal = StopSignals::WaitForEnd(ending.Descriptor(), seconds, drawsNothing);
  session.Module().stopSaving();
  stats.End();
  return outcome;
}

int EndRun(BWindow* window, int signal, int status) {
  if (window != nullptr) {
    window->Quit();
    delete window;
  }
  display::Install(nullptr);
  if (!signal) signal = StopSignals::Take();
  if (signal) StopSignals::Reraise(signal);
  return status;
}

}  // namespace host
