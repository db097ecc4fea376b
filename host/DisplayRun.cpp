/*
 * Runs a saving period or the preferences window on a display window handed in by the caller.
 * Input observers turn events into requests on a PeriodEnding, which the waiting code picks up
 * together with stop signals and the time limit. Afterwards the session is finished, which stores
 * the settings, and the exit status tells whether that, the window or the written picture failed.
 * The two runs order the last steps differently: a saving period finishes its session before
 * writing the picture, the preferences run after it.
 */
#include "DisplayRun.h"

#include "FrameRateOverlay.h"
#include "HeadlessRun.h"
#include "OS.h"
#include "PngFile.h"
#include "Preferences.h"
#include "RunStats.h"
#include "SavingPeriod.h"
#include "StopSignals.h"
#include "View.h"
#include "Window.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace host {
namespace {

// --out: the window's backing store as it stands, read under the window's lock.
bool WriteView(BWindow& window, const std::string& out, int& signal) {
  if (!window.Lock()) return false;
  const bool written = WriteOutPicture(out, window.BackingStore(), signal);
  window.Unlock();
  return written;
}

// Says how the window was lost, if it was, and ends the session, which
// stores the settings; false when either went wrong.
bool FinishSession(HostSession& session, bool windowLost, const char* lostMessage, const char* consequence) {
  bool finished = true;
  if (windowLost) {
    std::fprintf(stderr, "zulp: %s; %s\n", lostMessage, consequence);
    finished = false;
  }
  // The session is finished even when the window was lost, so the settings still get their chance
  // to be stored; either failure alone makes the result false.
  if (std::string error; !session.Finish(error)) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    finished = false;
  }
  return finished;
}

}  // namespace

int RunSaverInWindow(const Options& options, HostSession& session,
                     std::unique_ptr<display::DisplayWindow> displayWindow, BRect bounds, const char* lostMessage) {
  // The frame-rate line goes over what the window presents, never into the backing store.
  FrameRateOverlay* overlay = nullptr;
  if (options.fps) {
    auto wrapped = std::make_unique<FrameRateOverlay>(std::move(displayWindow));
    // Ownership moves on to the window below, so this plain pointer is what the frame observer
    // uses to reach the overlay.
    overlay = wrapped.get();
    displayWindow = std::move(wrapped);
  }
  auto* window = new BWindow(bounds, "Zulp", std::move(displayWindow));
  auto* view = new BView(bounds, "saver", B_FOLLOW_ALL, B_WILL_DRAW);
  view->SetViewColor(0, 0, 0, 0);
  window->AddChild(view);

  PeriodEnding ending;
  // With a root or foreign window and no options.window, this is false and neither input branch
  // below applies: keys and pointer moves are ignored, and a close request or the window's loss
  // still ends the period.
  const bool standalone = options.window || (!options.fullscreen && !options.root && !options.windowId);
  std::optional<BPoint> firstPointer;
  std::atomic<bool> windowLost{false};
  window->SetInputObserver([&](const display::InputEvent& event) {
    using Kind = display::InputEvent::Kind;
    if (event.kind == Kind::CloseRequested) ending.Request();
    if (event.kind == Kind::WindowLost) {
      windowLost = true;
      ending.Request();
    }
    if (standalone) {
      if (event.kind == Kind::KeyDown &&
          (event.bytes[0] == 'q' || event.bytes[0] == 'Q' || event.bytes[0] == B_ESCAPE)) {
        ending.Request();
      }
    } else if (options.fullscreen) {
      // Any key or button ends it, and a real pointer move: more than a few pixels.
      if (event.kind == Kind::KeyDown || event.kind == Kind::MouseDown) ending.Request();
      if (event.kind == Kind::MouseMoved) {
        if (!firstPointer) firstPointer = event.where;
        // Distance is measured from the first position seen, not the previous event, so a slow
        // drift adds up. From (100, 100), a move to (105, 106) is about 7.8 and goes on; (106,
        // 106) is about 8.5 and ends it.
        if (std::hypot(event.where.x - firstPointer->x, event.where.y - firstPointer->y) > 8) ending.Request();
      }
    }
  });

  RunStats stats;
  // Without a frame limit this is -1, which no frame count equals, so the observer never asks for
  // the end.
  const int64 stopAfter = options.frames.value_or(-1);
  bigtime_t lastShown = system_time(), cpuShown = ProcessCpuTime();
  int64 framesShown = 0;
  window->SetFrameObserver([&](const render::Surface&, const BRegion&) {
    stats.CountFrame();
    const int64 count = stats.Frames();
    if (count == stopAfter) ending.Request();
    if (overlay == nullptr) return;
    const bigtime_t now = system_time();
    // The text changes once a second at most, and the rates cover the time since the last change:
    // 90 frames in 1,500,000 microseconds show as 60.0 fps.
    if (now - lastShown < 1000000) return;
    const bigtime_t cpu = ProcessCpuTime();
    char text[64];
    std::snprintf(text, sizeof text, "%.1f fps, %.0f%% CPU", double(count - framesShown) * 1e6 / double(now - lastShown),
                  100.0 * double(cpu - cpuShown) / double(now - lastShown));
    overlay->SetText(text);
    lastShown = now;
    cpuShown = cpu;
    framesShown = count;
  });

  int signal = RunSavingPeriod(session, options, view, stats, ending, options.seconds).signal;
  bool failed = !FinishSession(session, windowLost, lostMessage, "saving stopped");
  // A run ended by a signal skips the picture. The signal is passed on by reference because one
  // may also arrive during the write.
  if (!signal && !options.out.empty() && !WriteView(*window, options.out, signal)) failed = true;
  if (options.stats) stats.Print();
  return EndRun(window, signal, failed ? 1 : 0);
}


int RunPreferencesInWindow(const Options& options, HostSession& session,
                           std::unique_ptr<display::DisplayWindow> displayWindow, const char* lostMessage) {
  const BRect bounds = Preferences::kWindowBounds;
  // The flags and the ending are declared outside the block below, since the input observer holds
  // references to them and must not outlive them.
  std::atomic<bool> windowLost{false};
  PeriodEnding ending;
  std::atomic<bool> restart{false};
  StopSignals::Block();
  session.Initialize(HostSession::Use::Configuring);
  int signal = 0;
  bool failed = false;
  {
    Preferences preferences(session, bounds, std::move(displayWindow));
    preferences.Window().SetInputObserver([&](const display::InputEvent& event) {
      using Kind = display::InputEvent::Kind;
      const bool quitKey = event.kind == Kind::KeyDown &&
                           (event.bytes[0] == B_ESCAPE || event.bytes[0] == 'q' || event.bytes[0] == 'Q');
      if (event.kind == Kind::WindowLost) windowLost = true;
      if (event.kind == Kind::CloseRequested || event.kind == Kind::WindowLost || quitKey) {
        ending.Request();
      } else if (Preferences::LetsGoOfTheSlider(event)) {
        restart = true;  // the main thread restarts saving: never with the window locked
      }
    });
    preferences.Open();
    const std::optional<bigtime_t> deadline =
        options.seconds ? std::optional(system_time() + bigtime_t(*options.seconds * 1e6)) : std::nullopt;
    for (;;) {
      std::optional<double> remaining;
      // Counted anew on each turn from one fixed deadline, so a restart doesn't extend the run:
      // with 10 seconds asked for, a restart after 4 leaves 6. Zero is the floor once the deadline
      // has passed.
      if (deadline) remaining = std::max<double>(0, double(*deadline - system_time()) / 1e6);
      signal = StopSignals::WaitForEnd(ending.Descriptor(), remaining, [&restart] { return restart.load(); });
      // A signal or a requested end wins over a pending restart. The exchange clears the flag
      // before restarting, so a slider release during Restart brings another turn; a wait that
      // ends with no flag set means the time is up.
      if (signal || ending.Requested() || !restart.exchange(false)) break;
      preferences.Restart();
    }
    // Saving stops first; the panel's views still exist while the module takes the slider's value.
    preferences.Close();
    // The lock is held until the picture is written, because Crop returns a view into the backing
    // store and not a copy.
    if (!signal && !options.out.empty() && preferences.Window().Lock()) {
      if (!WriteOutPicture(options.out, Crop(preferences.Window().BackingStore(), Preferences::kPanelFrame), signal)) {
        failed = true;
      }
      preferences.Window().Unlock();
    }
  }
  if (!FinishSession(session, windowLost, lostMessage, "the panel closed")) failed = true;
  return EndRun(nullptr, signal, failed ? 1 : 0);
}

}  // namespace host
