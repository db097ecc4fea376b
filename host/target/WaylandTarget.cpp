// A Wayland compositor: a window of zulp's own, or full screen on one output
// as the screen saver its idle daemon starts. The picture is --image, else
// the output as grim takes it before the window shows (where the compositor
// lets it: the wlroots ones), else the built-in one.
#include "BuiltInPicture.h"
#include "Errors.h"
#include "HelperProcess.h"
#include "PngFile.h"
#include "Preferences.h"
#include "RunTarget.h"
#include "WaylandDisplay.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Takes the output with grim (a PNG on its standard output, bounded by a
// picture of the output's size), run directly; true when `shot` holds the
// output, else says once why not.
bool TakeOutput(const std::string& output, BRect outputFrame, render::PixelBuffer& shot) {
  std::vector<std::string> arguments;
  if (!output.empty()) arguments = {"-o", output};
  // No compression: the picture is read back at once.
  arguments.insert(arguments.end(), {"-l", "0", "-"});
  HelperLimits limits;
  limits.outputBytes = size_t(outputFrame.Width() + 1) * size_t(outputFrame.Height() + 1) * 4 + (size_t(1) << 16);
  const HelperRun run = RunHelper("grim", arguments, {}, limits);
  std::string why;
  bool taken = false;
  if (run.Succeeded() && !run.outputCut) {
    const int memory = memfd_create("zulp-grim-picture", MFD_CLOEXEC);
    if (memory >= 0 && write(memory, run.output.data(), run.output.size()) == ssize_t(run.output.size())) {
      taken = ReadPng("/proc/self/fd/" + std::to_string(memory), shot, why);
    } else {
      why = "no memory for grim's picture";
    }
    if (memory >= 0) close(memory);
  } else if (run.outputCut) {
    why = "grim wrote more than a picture of the output";
  } else {
    why = "grim " + run.Outcome();
  }
  if (!run.signal && !taken) Report("cannot take the screen (" + why + "); showing the built-in picture");
  return taken;
}

// What the window shows through the aperture: --image; else the part of the
// output the window covers, as grim took it before the window showed (a
// window of its own size lies in the middle of the output, where the
// compositor puts a floating one); else the built-in picture.
void SetPicture(display::WaylandDisplay& wayland, const ScreenContents& contents, BRect window, RunTarget& target) {
  const int32 width = int32(window.Width()) + 1, height = int32(window.Height()) + 1;
  wayland.SetScreenSize(width, height);
  if (contents.pixels.View().IsValid()) {
    wayland.SetScreenPicture(contents.pixels.View());
    return;
  }
  render::PixelBuffer& shot = target.NewPicture();
  if (TakeOutput(wayland.OutputName(), wayland.OutputFrame(), shot)) {
    const render::Surface& taken = shot.View();
    const float left = std::max(0.0f, std::floor(float(taken.width - width) / 2));
    const float top = std::max(0.0f, std::floor(float(taken.height - height) / 2));
    const BRect covered(left, top, std::min(float(taken.width - 1), left + float(width - 1)),
                        std::min(float(taken.height - 1), top + float(height - 1)));
    wayland.SetScreenPicture(Crop(taken, covered));
    return;
  }
  render::PixelBuffer& builtIn = target.NewPicture();
  if (builtIn.Allocate(width, height, B_RGB32) == B_OK) {
    PaintBuiltInPicture(builtIn.View());
    wayland.SetScreenPicture(builtIn.View());
  }
}

}  // namespace

std::optional<Failure> OpenWaylandTarget(const Options& options, const ScreenContents& contents, RunTarget& target) {
  std::string error;
  auto wayland = display::WaylandDisplay::Open(error);
  if (!wayland) return EnvironmentFailure(error);
  if (!wayland->ChooseOutput(options.output, error)) return UsageFailure(error);
  if (options.depth != 0) wayland->SetColorSpace(SpaceForDepth(options.depth));
  target.display = wayland;
  target.lostMessage = "the Wayland compositor closed the window";
  target.goneMessage = "the Wayland compositor closed the connection";

  // A window is not shown before its first frame: grim takes the output without it.
  TargetScreen screen;
  screen.name = wayland->OutputName().empty() ? "screen" : wayland->OutputName();
  if (options.config) {
    screen.bounds = Preferences::kWindowBounds;
    screen.window = wayland->OpenWindow(screen.bounds, "Zulp settings", error);
    target.input = InputEnds::QuitKeys;
  } else if (options.fullscreen) {
    screen.window = wayland->OpenFullscreenWindow("Zulp", screen.bounds, error);
    target.input = InputEnds::AnyInput;
  } else {
    // 1024 x 768, smaller on a smaller output.
    const BRect output = wayland->OutputFrame();
    screen.bounds = BRect(0, 0, std::min(1023.0f, output.Width()), std::min(767.0f, output.Height()));
    screen.window = wayland->OpenWindow(screen.bounds, "Zulp", error);
    target.input = InputEnds::QuitKeys;
  }
  if (!screen.window) return EnvironmentFailure("cannot open a window on the Wayland compositor: " + error);
  SetPicture(*wayland, contents, screen.bounds, target);
  target.screens.push_back(std::move(screen));
  display::Install(wayland);
  return std::nullopt;
}

}  // namespace host
