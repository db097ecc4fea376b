#include "SavingPeriod.h"

#include "Display.h"
#include "Failure.h"
#include "OS.h"
#include "StopSignals.h"
#include "View.h"
#include "Window.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace host {
namespace {

// The frame period of the module's pacing loop.
constexpr bigtime_t kFramePeriod = 4000;

}  // namespace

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
  outcome.seed = SeedOf(options);
  stats.Begin();
  std::srand(outcome.seed);
  thread_statistics before{}, after{};
  get_thread_statistics(&before);
  // Frames nobody can see (the output is off) are not drawn: the module's
  // thread waits for the window's lock until one can be seen again.
  BWindow* window = view->Window();
  if (window != nullptr) window->HoldDrawingWhileUnseen(true);
  session.Module().startSaving(view);
  get_thread_statistics(&after);
  const bigtime_t started = system_time();
  if (const std::string problem = display::Current()->TakeCaptureProblem(); !problem.empty()) {
    Report("cannot read the screen (" + problem + "); the aperture shows black");
  }
  // A module that started no thread draws nothing: N frame periods of time
  // end it then. One whose thread draws nothing: N of its timed waits.
  // Asked every few milliseconds, so only when there is a frame count to reach.
  std::function<bool()> drawsNothing;
  if (frames > 0) {
    const bool animates = after.spawned > before.spawned;
    drawsNothing = [&stats, frames, animates, started] {
      if (stats.Frames() > 0) return false;
      return animates ? stats.NoFramesAfter(frames) : system_time() - started >= frames * kFramePeriod;
    };
  }
  if (frames != 0) outcome.signal = StopSignals::WaitForEnd(ending.Descriptor(), seconds, drawsNothing);
  // The module's thread must get the lock to end.
  if (window != nullptr) window->HoldDrawingWhileUnseen(false);
  session.Module().stopSaving();
  stats.End();
  if (frames > 0 && stats.Frames() == 0 && !outcome.signal) {
    Report("the saver drew nothing in " + std::to_string(frames) + (frames == 1 ? " frame period" : " frame periods"));
  }
  return outcome;
}

}  // namespace host
