#include "PreferencesRun.h"

#include "Errors.h"
#include "FrameLog.h"
#include "PngFile.h"
#include "Preferences.h"
#include "StopSignals.h"
#include "UsageChecks.h"
#include "Window.h"

#include <algorithm>
#include <atomic>

namespace host {

RunOutcome RunPreferences(RunTarget& target, const Options& options, HostSession& session) {
  RunOutcome outcome;
  TargetScreen& screen = target.screens.front();
  session.Initialize(HostSession::Use::Configuring);
  {
    // What the window's threads reach through its observers outlives the window.
    PeriodEnding ending;
    RunStats stats;
    FrameLog log(stats, ending);
    std::atomic<bool> windowLost{false}, displayGone{false}, restart{false}, discard{false};
    Preferences preferences(session, screen.bounds, std::move(screen.window));
    BWindow& window = preferences.Window();
    if (window.InitCheck() != B_OK) {
      Report(EnvironmentFailure(std::string("cannot make the window's backing store: ") +
                                strerror_status(window.InitCheck())));
      outcome.failed = true;
      return outcome;
    }
    // With no display, the preview's view right after frame N, taken on the drawing thread.
    const bool preview = target.headless && !options.previewOut.empty();
    if (preview) {
      const render::HalfOpenBox box = render::HalfOpenBox::FromRect(Preferences::kPreviewFrame);
      if (std::optional<Failure> failure =
              log.EndAfter(options.frames.value_or(50), true, box, 0, 0, window.BackingStore().space)) {
        Report(*failure);
        outcome.failed = true;
        return outcome;
      }
    }
    window.SetFrameObserver([&log](const render::Surface& frame) { log.Observe(frame); });
    auto end = [&](Preferences::Ending how) {
      if (how == Preferences::Ending::Discard) discard = true;
      ending.Request();
    };
    preferences.SetEndingHandler(end);
    window.SetInputObserver([&](const display::InputEvent& event) {
      using Kind = display::InputEvent::Kind;
      if (event.kind == Kind::WindowLost) {
        windowLost = true;
        displayGone = event.displayGone;
      }
      // Closed by the window manager, the window keeps the panel's value, as OK does.
      if (event.kind == Kind::CloseRequested || event.kind == Kind::WindowLost) {
        ending.Request();
      } else if (const Preferences::Ending how = preferences.EndingForKey(event); how != Preferences::Ending::None) {
        end(how);
      } else if (preferences.LetsGoOfTheSlider(event)) {
        // Once the event has reached the slider, the main thread restarts saving: never with the window locked.
        window.PostTask([&restart] { restart = true; });
      }
    });

    stats.Begin();
    preferences.Open();
    if (!target.headless) {
      const std::optional<bigtime_t> deadline =
          options.seconds ? std::optional(system_time() + bigtime_t(*options.seconds * 1e6)) : std::nullopt;
      for (;;) {
        std::optional<double> remaining;
        if (deadline) remaining = std::max<double>(0, double(*deadline - system_time()) / 1e6);
        outcome.signal = StopSignals::WaitForEnd(ending.Descriptor(), remaining, [&restart] { return restart.load(); });
        if (outcome.signal || ending.Requested() || !restart.exchange(false)) break;
        preferences.Restart();
      }
    } else if (preview) {
      // A module that draws nothing still ends after N frame periods.
      const int64 frames = options.frames.value_or(50);
      outcome.signal = StopSignals::WaitForEnd(ending.Descriptor(), std::nullopt,
                                               [&stats, frames] { return stats.NoFramesAfter(frames); });
    }
    // Saving stops first; the panel's views still exist while the module takes the slider's value.
    preferences.Close();

    const std::string out = target.headless ? HeadlessOutPath(options) : options.out;
    if (!outcome.signal && !out.empty() && window.Lock()) {
      window.UpdateIfNeeded();
      if (!WriteOutPicture(out, Crop(window.BackingStore(), Preferences::kPanelFrame), outcome.signal)) {
        outcome.failed = true;
      }
      window.Unlock();
    }
    if (!outcome.signal && preview) {
      const render::Surface shown =
          log.Kept() != nullptr ? *log.Kept() : Crop(window.BackingStore(), Preferences::kPreviewFrame);
      if (!WriteOutPicture(options.previewOut, shown, outcome.signal)) outcome.failed = true;
    }
    // As a saver's: a loss that came with a stop signal is the end the signal asked for.
    if (windowLost && !outcome.signal) outcome.signal = StopSignals::Arrived();
    if (windowLost && !outcome.signal) {
      Report((displayGone ? target.goneMessage : target.lostMessage) + kPanelClosed);
      outcome.failed = true;
    }
    if (discard) session.LeaveStoredAsItWas();
  }
  if (std::string error; !session.Finish(error)) {
    Report(error);
    outcome.failed = true;
  }
  return outcome;
}

}  // namespace host
