#include "SaverRun.h"

#include "Errors.h"
#include "FrameLog.h"
#include "FrameRateOverlay.h"
#include "OneLine.h"
#include "PngFile.h"
#include "SaverGroup.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "UsageChecks.h"
#include "View.h"
#include "Window.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace host {
namespace {

// Whether the input ends the run, by the target's rule. A full-screen run
// ends on any key or button, and on a real pointer move: more than a few
// pixels from where the pointer was first seen.
class InputRule {
 public:
  explicit InputRule(InputEnds ends) : fEnds(ends) {}

  bool Ends(const display::InputEvent& event) {
    using Kind = display::InputEvent::Kind;
    switch (fEnds) {
      case InputEnds::Nothing:
        return false;
      case InputEnds::QuitKeys:
        return event.kind == Kind::CloseRequested ||
               (event.kind == Kind::KeyDown &&
                (event.bytes[0] == 'q' || event.bytes[0] == 'Q' || event.bytes[0] == B_ESCAPE));
      case InputEnds::AnyInput:
        if (event.kind == Kind::KeyDown || event.kind == Kind::MouseDown || event.kind == Kind::CloseRequested) {
          return true;
        }
        if (event.kind != Kind::MouseMoved) return false;
        if (!fFirstPointer) fFirstPointer = event.where;
        return std::hypot(event.where.x - fFirstPointer->x, event.where.y - fFirstPointer->y) > 8;
    }
    return false;
  }

 private:
  InputEnds fEnds;
  std::optional<BPoint> fFirstPointer;
};

}  // namespace

RunOutcome RunSaver(RunTarget& target, const Options& options, HostSession& session) {
  if (target.separateSavers) return RunSaverGroup(target, options, session);
  RunOutcome outcome;
  TargetScreen& screen = target.screens.front();
  std::unique_ptr<display::DisplayWindow> displayWindow = std::move(screen.window);
  // The frame-rate line goes over what the window presents, never into the backing store.
  FrameRateOverlay* overlay = nullptr;
  if (options.fps && !target.headless) {
    auto wrapped = std::make_unique<FrameRateOverlay>(std::move(displayWindow));
    overlay = wrapped.get();
    displayWindow = std::move(wrapped);
  }
  auto* window = new BWindow(screen.bounds, "Zulp", std::move(displayWindow));
  if (window->InitCheck() != B_OK) {
    Report(EnvironmentFailure(std::string("cannot make the window's backing store: ") +
                              strerror_status(window->InitCheck())));
    delete window;
    outcome.failed = true;
    return outcome;
  }
  auto* view = new BView(window->Bounds(), "saver", B_FOLLOW_ALL, B_WILL_DRAW);
  view->SetViewColor(0, 0, 0, 0);  // the module's own black, should the window redraw it
  window->AddChild(view);

  PeriodEnding ending;
  RunStats stats;
  FrameLog log(stats, ending);
  const std::string out = target.headless ? HeadlessOutPath(options) : options.out;
  const BRect bounds = window->Bounds();
  std::optional<Failure> failure = log.EndAfter(options.frames.value_or(-1), !out.empty(), {},
                                                int32(bounds.Width()) + 1, int32(bounds.Height()) + 1,
                                                window->BackingStore().space);
  if (!failure) failure = log.RecordInto(options.record, options.every);
  if (failure) {
    Report(*failure);
    window->Quit();
    delete window;
    outcome.failed = true;
    return outcome;
  }
  log.ShowRateOn(overlay);
  window->SetFrameObserver([&log](const render::Surface& frame) { log.Observe(frame); });

  InputRule rule(target.input);
  std::atomic<bool> windowLost{false}, displayGone{false}, resized{false};
  window->SetInputObserver([&](const display::InputEvent& event) {
    if (event.kind == display::InputEvent::Kind::WindowLost) {
      windowLost = true;
      displayGone = event.displayGone;
      ending.Request();
    } else if (event.kind == display::InputEvent::Kind::Resized) {
      // The module keeps to the view's size at the start of a period: a new one follows, at the new size.
      resized = true;
      ending.Request();
    } else if (rule.Ends(event)) {
      ending.Request();
    }
  });

  // With no display and neither a time nor a frame count, a few seconds;
  // with --frames alone, as long as it takes.
  std::optional<double> seconds = options.seconds;
  if (target.headless && !seconds && !options.frames) seconds = 3.0;
  session.Initialize(HostSession::Use::Saving);
  const PeriodOutcome period = RunSavingPeriod(session, options, view, stats, ending, seconds);
  outcome.signal = period.signal;
  // A host ends its saver by a stop signal and then takes its window away:
  // a loss that came with a signal is that end, not a failure.
  if (windowLost && !outcome.signal) outcome.signal = StopSignals::Arrived();
  outcome.frames = stats.Frames();
  outcome.resized = resized && !windowLost && !outcome.signal;
  if (windowLost && !outcome.signal) {
    if (options.saverOf) {
      // One saver of several: whose screen went (the others go on), or whose
      // display went (the zulp that started it says so, for all).
      (displayGone ? outcome.displayGone : outcome.screenGone) = true;
    } else {
      Report((displayGone ? target.goneMessage : target.lostMessage) + kSavingStopped);
      outcome.failed = true;
    }
  }
  if (std::string error; !session.Finish(error)) {
    Report(error);
    outcome.failed = true;
  }

  if (!out.empty() && !outcome.signal) {
    // The window's thread may be drawing; the frame is read under its lock.
    const bool locked = window->Lock();
    const render::Surface& frame = log.Kept() != nullptr ? *log.Kept() : window->BackingStore();
    if (!WriteOutPicture(out, frame, outcome.signal)) outcome.failed = true;
    if (locked) window->Unlock();
  }
  if (!log.RecordError().empty() && !outcome.signal) {
    Report("recording stopped: " + log.RecordError());
    outcome.failed = true;
  }
  if (const std::string left = log.EarlierFramesLeft(); !left.empty() && !outcome.signal) Report(left);
  if (target.headless && !outcome.signal && !(outcome.signal = StopSignals::Take())) {
    std::printf("%" PRId64 " frame%s in %.2f s (%.1f fps), radius %g, %dx%d screen at %d bits, seed %u",
                stats.Frames(), stats.Frames() == 1 ? "" : "s", stats.Seconds(), stats.OverallRate(), session.Radius(), int(bounds.Width()) + 1,
                int(bounds.Height()) + 1, options.depth != 0 ? options.depth : 32, period.seed);
    if (!options.record.empty()) {
      std::printf(", %" PRId64 " frame%s recorded in %s", log.Recorded(), log.Recorded() == 1 ? "" : "s",
                  OneLine(options.record).c_str());
    }
    std::printf("\n");
    FlushStandardOutput();
  }
  if (options.stats) stats.Print(options.saverOf ? screen.name : std::string());
  window->Quit();
  delete window;
  return outcome;
}

bool OptionsForRunAfterResize(const Options& first, bigtime_t began, int64 framesSoFar, Options& next) {
  next = first;
  if (first.seconds) {
    next.seconds = *first.seconds - double(system_time() - began) / 1e6;
    if (*next.seconds <= 0) return false;
  }
  if (first.frames) {
    next.frames = *first.frames - framesSoFar;
    if (*next.frames <= 0) return false;
  }
  return true;
}

}  // namespace host
