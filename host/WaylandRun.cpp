#include "WaylandRun.h"

#include "BuiltInPicture.h"
#include "DisplayRun.h"
#include "HelperProcess.h"
#include "PngFile.h"
#include "Preferences.h"
#include "StopSignals.h"
#include "WaylandDisplay.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace host {
namespace {

constexpr char kLost[] = "the Wayland compositor closed the connection";

// grim's first line of complaint, from the memory its standard error went to.
std::string FirstLine(int memory) {
  char text[256] = {};
  const ssize_t got = pread(memory, text, sizeof text - 1, 0);
  std::string line(text, size_t(std::max<ssize_t>(got, 0)));
  line = line.substr(0, line.find('\n'));
  return line;
}

// Takes the output with grim (a PNG on its standard output, into memory),
// run directly. Returns the stop signal that came meanwhile, or 0 with
// `taken` telling whether `shot` holds the output; says once why not.
int TakeOutput(const std::string& output, render::PixelBuffer& shot, bool& taken) {
  taken = false;
  const int picture = memfd_create("zulp-grim-picture", MFD_CLOEXEC);
  const int complaint = memfd_create("zulp-grim-errors", MFD_CLOEXEC);
  std::vector<std::string> arguments;
  if (!output.empty()) arguments = {"-o", output};
  // No compression: the picture is read back at once.
  arguments.insert(arguments.end(), {"-l", "0", "-"});
  HelperRun run;
  std::string why;
  if (picture >= 0 && complaint >= 0) {
    run = RunHelper("grim", arguments, {}, picture, complaint);
    if (run.Succeeded()) {
      taken = ReadPng("/proc/self/fd/" + std::to_string(picture), shot, why);
    } else if (!run.signal) {
      why = "grim " + run.Outcome();
      if (const std::string line = FirstLine(complaint); run.started && !line.empty()) why += ": " + line;
    }
  } else {
    why = "no memory for grim's picture";
  }
  if (picture >= 0) close(picture);
  if (complaint >= 0) close(complaint);
  if (!run.signal && !taken) {
    std::fprintf(stderr, "zulp: cannot take the screen (%s); showing the built-in picture\n", why.c_str());
  }
  return run.signal;
}

// What the window shows through the aperture, kept alive for the run:
// --image; else the part of the output the window covers, as grim took it
// before the window showed (a window of its own size lies in the middle of
// the output, where the compositor puts a floating one); else the built-in
// picture.
struct ScreenPicture {
  render::PixelBuffer shot;
  render::PixelBuffer builtIn;
};

int SetPicture(const Options& options, display::WaylandDisplay& wayland, const ScreenContents& contents,
               BRect window, ScreenPicture& picture) {
  const int32 width = int32(window.Width()) + 1, height = int32(window.Height()) + 1;
  wayland.SetScreenSize(width, height);
  if (contents.pixels.View().IsValid()) {
    wayland.SetScreenPicture(contents.pixels.View());
    return 0;
  }
  bool taken = false;
  if (const int signal = TakeOutput(wayland.OutputName(), picture.shot, taken)) return signal;
  if (taken) {
    const render::Surface& shot = picture.shot.View();
    const float left = std::max(0.0f, std::floor(float(shot.width - width) / 2));
    const float top = std::max(0.0f, std::floor(float(shot.height - height) / 2));
    const BRect covered(left, top, std::min(float(shot.width - 1), left + float(width - 1)),
                        std::min(float(shot.height - 1), top + float(height - 1)));
    wayland.SetScreenPicture(Crop(shot, covered));
  } else if (picture.builtIn.Allocate(width, height, B_RGB32) == B_OK) {
    PaintBuiltInPicture(picture.builtIn.View());
    wayland.SetScreenPicture(picture.builtIn.View());
  }
  return 0;
}

std::shared_ptr<display::WaylandDisplay> OpenDisplay(const Options& options, std::string& error) {
  auto wayland = display::WaylandDisplay::Open(error);
  if (!wayland) return nullptr;
  if (!wayland->ChooseOutput(options.output, error)) return nullptr;
  if (options.depth != 0) wayland->SetColorSpace(SpaceForDepth(options.depth));
  return wayland;
}

}  // namespace

int RunSaverOnWayland(const Options& options, HostSession& session, const ScreenContents& contents) {
  std::string error;
  auto wayland = OpenDisplay(options, error);
  if (!wayland) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  // A window is not shown before its first frame: grim takes the output without it.
  std::unique_ptr<display::DisplayWindow> window;
  BRect bounds;
  if (options.fullscreen) {
    window = wayland->OpenFullscreenWindow("Zulp", bounds, error);
  } else {
    // 1024 x 768, smaller on a smaller output.
    const BRect output = wayland->OutputFrame();
    bounds = BRect(0, 0, std::min(1023.0f, output.Width()), std::min(767.0f, output.Height()));
    window = wayland->OpenWindow(bounds, "Zulp", error);
  }
  if (!window) {
    std::fprintf(stderr, "zulp: cannot open a window on the Wayland compositor: %s\n", error.c_str());
    return 2;
  }
  StopSignals::Block();
  ScreenPicture picture;
  if (const int signal = SetPicture(options, *wayland, contents, bounds, picture)) StopSignals::Reraise(signal);
  display::Install(wayland);
  return RunSaverInWindow(options, session, std::move(window), bounds, kLost);
}

int RunConfigOnWayland(const Options& options, HostSession& session, const ScreenContents& contents) {
  std::string error;
  auto wayland = OpenDisplay(options, error);
  if (!wayland) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  auto window = wayland->OpenWindow(Preferences::kWindowBounds, "Zulp settings", error);
  if (!window) {
    std::fprintf(stderr, "zulp: cannot open a window on the Wayland compositor: %s\n", error.c_str());
    return 2;
  }
  StopSignals::Block();
  ScreenPicture picture;
  if (const int signal = SetPicture(options, *wayland, contents, Preferences::kWindowBounds, picture)) {
    StopSignals::Reraise(signal);
  }
  display::Install(wayland);
  return RunPreferencesInWindow(options, session, std::move(window), kLost);
}

}  // namespace host
