// An X display: a window of zulp's own (in the middle of the screen, or full
// screen), the root window, or a host's window (xscreensaver's, or one given
// by its id). The main screen is the area the window covers; the picture is
// --image, else what lay under the window, or under xscreensaver the picture
// its helper chose.
#include "BackendChoice.h"
#include "BuiltInPicture.h"
#include "ChildProcess.h"
#include "Errors.h"
#include "HelperProcess.h"
#include "Preferences.h"
#include "RunTarget.h"
#include "X11Display.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

constexpr char kHelpers[] = "/usr/libexec/xscreensaver";
// How long the picture helper may take. xscreensaver's own hacks wait for it
// as long as it takes; it may be scanning a large folder, or fetching a
// feed's images, for the first time. Past this it is taken to hang. A stop
// signal ends it at once whatever the time.
constexpr bigtime_t kPictureHelperTime = 10000000;

// Asks xscreensaver's helper to paint the picture the user chose (the
// desktop as it was before blanking, or an image file; in xscreensaver's
// settings, or by --picture-from and --image-folder) into the pixmap;
// true when it did, else says why, once. It is found on $PATH with
// xscreensaver's own folder after it, as xscreensaver's hacks find it, and
// runs helpers of its own from there. A stop signal meanwhile ends it, and
// the run that follows.
bool FetchScreenImage(const Options& options, unsigned long window, unsigned long pixmap) {
  std::vector<std::string> arguments;
  // The user's choice in Zulp's own page of the dialog, over the Advanced tab's.
  if (options.pictureFrom == PictureSource::Desktop) arguments = {"--desktop", "--no-images", "--no-video"};
  if (options.pictureFrom == PictureSource::Images) arguments = {"--images", "--no-desktop", "--no-video"};
  if (!options.imageFolder.empty()) arguments.insert(arguments.end(), {"--directory", options.imageFolder});
  char windowId[32], pixmapId[32];
  std::snprintf(windowId, sizeof windowId, "0x%lx", window);
  std::snprintf(pixmapId, sizeof pixmapId, "0x%lx", pixmap);
  const char* path = std::getenv("PATH");
  const std::string searched = std::string(path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin") + ":" + kHelpers;
  arguments.insert(arguments.end(), {windowId, pixmapId});
  HelperLimits limits;
  limits.time = kPictureHelperTime;
  const HelperRun run = RunHelper("xscreensaver-getimage", arguments, EnvironmentWith("PATH", searched), limits);
  if (!run.signal && !run.Succeeded()) {
    Report("xscreensaver-getimage " + run.Outcome() + "; showing the built-in picture");
  }
  return run.Succeeded();
}

// The middle of the root, at most `width` x `height`.
BRect Centred(BRect root, float width, float height) {
  width = std::min(width, root.Width() + 1);
  height = std::min(height, root.Height() + 1);
  const float left = std::max(0.0f, std::floor((root.Width() + 1 - width) / 2));
  const float top = std::max(0.0f, std::floor((root.Height() + 1 - height) / 2));
  return BRect(left, top, left + width - 1, top + height - 1);
}

// A saver of its own for each monitor; on another X screen than the
// display's, it opens that screen.
std::vector<TargetScreen> ScreensOf(const display::X11Display& x, const std::vector<display::X11Monitor>& monitors) {
  std::vector<TargetScreen> screens;
  for (const display::X11Monitor& monitor : monitors) {
    TargetScreen screen;
    screen.name = monitor.name;
    if (monitor.screen != x.ScreenNumber()) {
      screen.saverDisplay = x.NameWithScreen(monitor.screen);
      screen.name += " on " + screen.saverDisplay;
    }
    screen.bounds = BRect(0, 0, monitor.frame.Width(), monitor.frame.Height());
    screen.saverArguments = {"--area", FormatArea(monitor.frame), "--screen-name", screen.name};
    screens.push_back(std::move(screen));
  }
  return screens;
}

// The monitors as they come, go and move (a monitor plugged in, the
// screen's layout changed), from RandR's notices.
// Full screen, those of every X screen; the savers' windows take no keys of
// their own then (the focus may lie anywhere), so this zulp holds the
// keyboard for them all.
class MonitorWatch final : public ScreenWatch {
 public:
  MonitorWatch(std::shared_ptr<display::X11Display> x, bool fullScreen)
      : fX(std::move(x)), fFullScreen(fullScreen), fMonitors(Monitors()) {}

  [[nodiscard]] int Descriptor() const override { return fX->Descriptor(); }
  bool Update() override {
    display::X11Display::Told told;
    if (!fX->Dispatch(told)) return false;
    // Asking for the monitors reads the socket: what came meanwhile is taken in too.
    while (told.monitors) {
      told.monitors = false;
      fMonitors = Monitors();
      if (!fX->Dispatch(told)) return false;
    }
    fKeyCame = told.key;
    return true;
  }
  [[nodiscard]] std::vector<TargetScreen> Screens() const override { return ScreensOf(*fX, fMonitors); }
  // The grab takes every key of the server, whichever screen the pointer is on.
  bool HoldKeyboard() override { return !fFullScreen || fX->HoldKeyboard(); }
  [[nodiscard]] bool KeyCame() const override { return fKeyCame; }

 private:
  [[nodiscard]] std::vector<display::X11Monitor> Monitors() const {
    return fFullScreen ? fX->EveryScreensMonitors() : fX->Monitors();
  }

  std::shared_ptr<display::X11Display> fX;
  bool fFullScreen;
  std::vector<display::X11Monitor> fMonitors;
  bool fKeyCame = false;
};

}  // namespace

std::optional<Failure> OpenX11Target(const Options& options, const ScreenContents& contents, RunTarget& target) {
  std::string error;
  auto x = display::X11Display::Open(error);
  if (!x) return EnvironmentFailure(error);
  if (options.depth != 0) x->SetColorSpace(SpaceForDepth(options.depth));
  target.display = x;
  target.lostMessage = "the window it drew in was destroyed";
  target.goneMessage = "the X server closed the connection";
  // Said the same way when Xlib, not the run, is the first to find the
  // server gone; one saver of several leaves it to the zulp that started it.
  display::X11Display::SetBrokenConnectionLine(
      options.saverOf ? std::string() : target.goneMessage + (options.config ? kPanelClosed : kSavingStopped));
  const auto saverWindow = XScreenSaverWindow();
  const bool picture = contents.pixels.View().IsValid();
  if (picture) x->SetScreenPicture(contents.pixels.View());

  TargetScreen screen;
  screen.name = "screen";
  if (options.config) {
    // The preferences window in the middle of the screen. The main screen is
    // what the window covers, as it was before the window came: the preview
    // saves over that picture (or over --image).
    const BRect area = Centred(x->RootFrame(), Preferences::kWindowBounds.Width() + 1,
                               Preferences::kWindowBounds.Height() + 1);
    x->SetScreenArea(area);
    if (!picture) {
      render::PixelBuffer& desktop = target.NewPicture();
      const BRect bounds = x->ScreenFrame();
      if (desktop.Allocate(int32(bounds.Width()) + 1, int32(bounds.Height()) + 1, B_RGB32) == B_OK &&
          x->CaptureScreen(desktop.View(), bounds) == B_OK) {
        x->SetScreenPicture(desktop.View());
      }
    }
    screen.bounds = Preferences::kWindowBounds;
    screen.window = x->OpenWindow(area, "Zulp settings", error);
    target.input = InputEnds::QuitKeys;
  } else if (options.area) {
    // One saver of several, on one monitor: over it full screen, or on its part of the root.
    const BRect area = *options.area;
    screen.name = options.screenName.empty() ? "screen" : options.screenName;
    if (auto failure = PastScreenLimits(area, "the monitor '" + screen.name + "'")) return failure;
    x->SetScreenArea(area);
    if (options.root) {
      screen.bounds = BRect(0, 0, area.Width(), area.Height());
      screen.window = x->AdoptWindow(x->RootWindowId(), area, error);
      target.input = InputEnds::Nothing;
    } else {
      screen.window = x->OpenFullscreenWindow("Zulp", screen.bounds, error);
      target.input = InputEnds::AnyInput;
    }
  } else if (options.windowId || (options.root && saverWindow)) {
    // A host's window, drawn in whole, and ended by the host.
    const unsigned long adopt = options.windowId ? *options.windowId : *saverWindow;
    BRect area;
    screen.window = x->AdoptWindow(adopt, std::nullopt, error, &area);
    if (!screen.window) return EnvironmentFailure(error);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", adopt);
    if (auto failure = PastScreenLimits(area, std::string("the window ") + id)) return failure;
    x->SetScreenArea(area);
    screen.bounds = BRect(0, 0, area.Width(), area.Height());
    // Under xscreensaver the desktop is already hidden: its helper paints
    // the picture the user chose (the desktop before blanking, or an image).
    if (saverWindow && options.root && !picture) {
      if (const unsigned long pixmap = x->CreateScreenPixmap(); pixmap != 0 && FetchScreenImage(options, *saverWindow, pixmap)) {
        x->SetScreenSource(pixmap);
      } else {
        // The desktop is hidden under xscreensaver's window: the built-in picture, not that.
        render::PixelBuffer& builtIn = target.NewPicture();
        if (builtIn.Allocate(int32(area.Width()) + 1, int32(area.Height()) + 1, B_RGB32) == B_OK) {
          PaintBuiltInPicture(builtIn.View());
          x->SetScreenPicture(builtIn.View());
        }
      }
    }
    target.input = InputEnds::Nothing;
  } else if (options.fullscreen || options.root) {
    // zulp itself is the saver: every monitor gets one, a zulp each (the
    // module's state is one per process), those plugged in later too; full
    // screen, those of every X screen. On the root (that of $DISPLAY's
    // screen) a lone monitor is this zulp's own, as xscreensaver's hacks
    // draw it, and stays alone.
    const std::vector<display::X11Monitor> monitors = x->Monitors();
    if (options.fullscreen || monitors.size() > 1) {
      // The watch takes the monitors again once it is told of changes, so
      // that none between is missed. Without RandR it has only the keys.
      const bool watched = x->WatchMonitors();
      if (watched || options.fullscreen) target.watch = std::make_unique<MonitorWatch>(x, options.fullscreen);
      target.screens = target.watch ? target.watch->Screens() : ScreensOf(*x, monitors);
      target.separateSavers = true;
      target.input = InputEnds::AnyInput;
      display::Install(x);
      return std::nullopt;
    }
    const BRect area = monitors.front().frame;
    screen.name = monitors.front().name;
    if (auto failure = PastScreenLimits(area, "the monitor '" + screen.name + "'")) return failure;
    x->SetScreenArea(area);
    screen.bounds = BRect(0, 0, area.Width(), area.Height());
    const bool whole = area == x->RootFrame();
    screen.window = x->AdoptWindow(x->RootWindowId(), whole ? std::nullopt : std::optional(area), error);
    target.input = InputEnds::Nothing;
  } else {
    // A 1024 x 768 window in the middle of the screen, smaller if the screen is.
    const BRect area = Centred(x->RootFrame(), 1024, 768);
    x->SetScreenArea(area);
    screen.bounds = BRect(0, 0, area.Width(), area.Height());
    screen.window = x->OpenWindow(area, "Zulp", error);
    target.input = InputEnds::QuitKeys;
  }
  if (!screen.window) return EnvironmentFailure("cannot open a window on the X display: " + error);
  target.screens.push_back(std::move(screen));
  display::Install(x);
  return std::nullopt;
}

}  // namespace host
