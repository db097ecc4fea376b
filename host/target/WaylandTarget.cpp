// A Wayland compositor: a window of zulp's own, or full screen as the screen
// saver its idle daemon starts, on every output (or those --output names),
// each with a saver of its own, outputs that come later too. The picture is
// --image, else the output as the compositor's screen copy gives it before
// the saver shows (the wlroots compositors give one), else the built-in one.
#include "BuiltInPicture.h"
#include "Errors.h"
#include "Preferences.h"
#include "RunTarget.h"
#include "WaylandDisplay.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

void ReportNoPicture(const std::string& why) {
  Report("cannot take the screen (" + why + "); showing the built-in picture");
}

// What the window shows through the aperture: --image; else the part of the
// output the window covers, as the compositor copied it before the window
// showed (a window of its own size lies in the middle of the output, where
// the compositor puts a floating one); else the built-in picture. A saver
// that another zulp started, one an output, leaves a lack of any screen copy
// unsaid: that zulp said it once, for them all.
void SetPicture(display::WaylandDisplay& wayland, const ScreenContents& contents, BRect window, bool startedByAnother,
                RunTarget& target) {
  const int32 width = int32(window.Width()) + 1, height = int32(window.Height()) + 1;
  wayland.SetScreenSize(width, height);
  if (contents.pixels.View().IsValid()) {
    wayland.SetScreenPicture(contents.pixels.View());
    return;
  }
  render::PixelBuffer& shot = target.NewPicture();
  std::string why;
  if (wayland.CaptureOutput(shot, why)) {
    const render::Surface& taken = shot.View();
    const float left = std::max(0.0f, std::floor(float(taken.width - width) / 2));
    const float top = std::max(0.0f, std::floor(float(taken.height - height) / 2));
    const BRect covered(left, top, std::min(float(taken.width - 1), left + float(width - 1)),
                        std::min(float(taken.height - 1), top + float(height - 1)));
    wayland.SetScreenPicture(Crop(taken, covered));
    return;
  }
  std::string lack;
  if (!startedByAnother || wayland.OffersScreenCopy(lack)) ReportNoPicture(why);
  render::PixelBuffer& builtIn = target.NewPicture();
  if (builtIn.Allocate(width, height, B_RGB32) == B_OK) {
    PaintBuiltInPicture(builtIn.View());
    wayland.SetScreenPicture(builtIn.View());
  }
}

// The outputs as they come and go, those --output names alone where it does.
class OutputWatch final : public ScreenWatch {
 public:
  OutputWatch(std::shared_ptr<display::WaylandDisplay> wayland, std::vector<std::string> wanted)
      : fWayland(std::move(wayland)), fWanted(std::move(wanted)) {}

  [[nodiscard]] int Descriptor() const override { return fWayland->Descriptor(); }
  bool Update() override { return fWayland->Dispatch(); }
  [[nodiscard]] std::vector<TargetScreen> Screens() const override {
    std::vector<TargetScreen> screens;
    for (const display::WaylandDisplay::OutputLook& output : fWayland->Outputs()) {
      if (!fWanted.empty() && std::find(fWanted.begin(), fWanted.end(), output.name) == fWanted.end()) continue;
      TargetScreen screen;
      screen.name = output.name;
      // A saver is made for its output as it is: one whose size or scale changes needs a new one.
      screen.bounds = BRect(0, 0, float(output.width - 1), float(output.height - 1));
      screen.scale = output.scale;
      screen.saverArguments = {"--output", output.name};
      screens.push_back(std::move(screen));
    }
    return screens;
  }

 private:
  std::shared_ptr<display::WaylandDisplay> fWayland;
  std::vector<std::string> fWanted;
};

}  // namespace

std::optional<Failure> OpenWaylandTarget(const Options& options, const ScreenContents& contents, RunTarget& target) {
  std::string error;
  auto wayland = display::WaylandDisplay::Open(error);
  if (!wayland) return EnvironmentFailure(error);
  // Every output --output names is there.
  for (const std::string& name : options.outputs) {
    if (!wayland->ChooseOutput(name, error)) return UsageFailure(error);
  }
  if (options.depth != 0) wayland->SetColorSpace(SpaceForDepth(options.depth));
  target.display = wayland;
  target.lostMessage = "the Wayland compositor closed the window";
  target.goneMessage = "the Wayland compositor closed the connection";

  if (options.fullscreen && !options.saverOf) {
    // zulp itself is the saver: every output gets a zulp of its own, as it comes.
    auto watch = std::make_unique<OutputWatch>(wayland, options.outputs);
    target.screens = watch->Screens();
    target.watch = std::move(watch);
    if (std::string why; !contents.pixels.View().IsValid() && !wayland->OffersScreenCopy(why)) ReportNoPicture(why);
    target.separateSavers = true;
    target.input = InputEnds::AnyInput;
    display::Install(wayland);
    return std::nullopt;
  }
  if (!wayland->ChooseOutput(options.outputs.empty() ? std::string() : options.outputs.front(), error)) {
    return UsageFailure(error);
  }
  // A window is not shown before its first frame: the output is copied without it.
  TargetScreen screen;
  screen.name = wayland->OutputName();
  if (options.config) {
    screen.bounds = Preferences::kWindowBounds;
    screen.window = wayland->OpenWindow(screen.bounds, "Zulp settings", error);
    target.input = InputEnds::QuitKeys;
  } else if (options.fullscreen) {
    screen.window = wayland->OpenFullscreenWindow("Zulp", screen.bounds, error);
    target.input = InputEnds::AnyInput;
    if (screen.window) {
      if (auto failure = PastScreenLimits(screen.bounds, "the output '" + screen.name + "'")) return failure;
    }
  } else {
    // 1024 x 768, smaller on a smaller output.
    const BRect output = wayland->OutputFrame();
    screen.bounds = BRect(0, 0, std::min(1023.0f, output.Width()), std::min(767.0f, output.Height()));
    screen.window = wayland->OpenWindow(screen.bounds, "Zulp", error);
    target.input = InputEnds::QuitKeys;
  }
  if (!screen.window) return EnvironmentFailure("cannot open a window on the Wayland compositor: " + error);
  SetPicture(*wayland, contents, screen.bounds, options.saverOf.has_value(), target);
  target.screens.push_back(std::move(screen));
  display::Install(wayland);
  return std::nullopt;
}

}  // namespace host
