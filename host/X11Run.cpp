#include "X11Run.h"

#include "DisplayRun.h"
#include "HelperProcess.h"
#include "Preferences.h"
#include "StopSignals.h"
#include "X11Display.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace host {
namespace {

constexpr char kHelpers[] = "/usr/libexec/xscreensaver";
constexpr char kGetImage[] = "/usr/libexec/xscreensaver/xscreensaver-getimage";
constexpr char kLost[] = "the window it drew in was destroyed";

// xscreensaver's window id, when it started us and the variable holds one.
std::optional<unsigned long> XScreenSaverWindow() {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return ParseWindowId(value);
}

// Asks xscreensaver's helper to paint the picture the user chose (the
// desktop as it was before blanking, or an image file) into the pixmap.
// Returns the stop signal that came meanwhile, or 0 with `painted` telling
// the outcome.
int FetchScreenImage(unsigned long window, unsigned long pixmap, bool& painted) {
  char windowId[32], pixmapId[32];
  std::snprintf(windowId, sizeof windowId, "0x%lx", window);
  std::snprintf(pixmapId, sizeof pixmapId, "0x%lx", pixmap);
  // The helper runs helpers of its own from its folder, as under the daemon.
  const char* path = std::getenv("PATH");
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "PATH=", 5) != 0) environment.emplace_back(*variable);
  }
  environment.push_back(std::string("PATH=") + kHelpers + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  const HelperRun run = RunHelper(kGetImage, {windowId, pixmapId}, environment);
  painted = run.Succeeded();
  if (!run.signal && !painted) {
    std::fprintf(stderr, "zulp: %s %s; grabbing the screen instead\n", kGetImage, run.Outcome().c_str());
  }
  return run.signal;
}

struct Placement {
  BRect area;  // in root coordinates: what the module sees as its screen
  std::unique_ptr<display::DisplayWindow> window;
};

bool Place(const Options& options, display::X11Display& x, Placement& placement, std::string& error) {
  const BRect root = x.RootFrame();
  std::optional<unsigned long> adopt = options.windowId;
  if (options.root && !adopt) adopt = XScreenSaverWindow().value_or(x.RootWindowId());
  if (adopt) {
    if (!x.WindowFrame(*adopt, placement.area, error)) return false;
    placement.window = x.AdoptWindow(*adopt, error);
    return placement.window != nullptr;
  }
  if (options.fullscreen) {
    placement.area = root;
    placement.window = x.OpenFullscreenWindow("Zulp", error);
  } else {
    // A 1024 x 768 window in the middle of the screen, smaller if the screen is.
    const float width = std::min(1024.0f, root.Width() + 1), height = std::min(768.0f, root.Height() + 1);
    const float left = std::floor((root.Width() + 1 - width) / 2), top = std::floor((root.Height() + 1 - height) / 2);
    placement.area = BRect(left, top, left + width - 1, top + height - 1);
    placement.window = x.OpenWindow(placement.area, "Zulp", error);
  }
  if (!placement.window) error = "cannot open a window on the X display: " + error;
  return placement.window != nullptr;
}

}  // namespace

bool CheckSaverWindow(const Options& options, std::string& error) {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (!options.root || value == nullptr || value[0] == '\0' || XScreenSaverWindow()) return true;
  error = std::string("XSCREENSAVER_WINDOW holds '") + value + "', which is no window id (decimal or 0x hex)";
  return false;
}

int RunSaverOnX11(const Options& options, HostSession& session, const ScreenContents& contents) {
  std::string error;
  auto x = display::X11Display::Open(error);
  if (!x) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  Placement placement;
  if (!Place(options, *x, placement, error)) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  x->SetScreenArea(placement.area);
  if (options.depth != 0) x->SetColorSpace(SpaceForDepth(options.depth));
  display::Install(x);

  // From here on a stop signal is an event: the period is ended in order.
  StopSignals::Block();
  // --image is what the screen shows, in every mode. Otherwise, under
  // xscreensaver the desktop is already hidden: its helper paints the
  // picture the user chose (the desktop before blanking, or an image) for us.
  const auto saverWindow = XScreenSaverWindow();
  if (contents.pixels.View().IsValid()) {
    x->SetScreenPicture(contents.pixels.View());
  } else if (saverWindow && options.root) {
    bool painted = false;
    const unsigned long pixmap = x->CreateScreenPixmap();
    if (pixmap != 0) {
      if (const int signal = FetchScreenImage(*saverWindow, pixmap, painted)) StopSignals::Reraise(signal);
    }
    if (painted) x->SetScreenSource(pixmap);
  }

  const BRect bounds(0, 0, placement.area.Width(), placement.area.Height());
  return RunSaverInWindow(options, session, std::move(placement.window), bounds, kLost);
}

int RunConfigOnX11(const Options& options, HostSession& session, const ScreenContents& contents) {
  std::string error;
  auto x = display::X11Display::Open(error);
  if (!x) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  const BRect root = x->RootFrame(), bounds = Preferences::kWindowBounds;
  const float left = std::max(0.0f, std::floor((root.Width() - bounds.Width()) / 2));
  const float top = std::max(0.0f, std::floor((root.Height() - bounds.Height()) / 2));
  const BRect area = bounds.OffsetByCopy(left, top);
  if (options.depth != 0) x->SetColorSpace(SpaceForDepth(options.depth));
  // The main screen is what the window covers, as it was before the window
  // came: the preview saves over that picture (or over --image).
  x->SetScreenArea(area);
  render::PixelBuffer desktop;
  if (contents.pixels.View().IsValid()) {
    x->SetScreenPicture(contents.pixels.View());
  } else if (desktop.Allocate(int32(bounds.Width()) + 1, int32(bounds.Height()) + 1, B_RGB32) == B_OK &&
             x->CaptureScreen(desktop.View(), bounds) == B_OK) {
    x->SetScreenPicture(desktop.View());
  }
  display::Install(x);
  auto displayWindow = x->OpenWindow(area, "Zulp settings", error);
  if (!displayWindow) {
    std::fprintf(stderr, "zulp: cannot open a window on the X display: %s\n", error.c_str());
    return 2;
  }

  return RunPreferencesInWindow(options, session, std::move(displayWindow), kLost);
}

}  // namespace host
