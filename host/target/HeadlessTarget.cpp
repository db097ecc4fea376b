// No display: the module draws into a window in memory on a virtual screen
// of --screen's size (else the image's, else 1024 x 768), which shows the
// image or the built-in picture; what it drew goes to PNG files.
#include "BuiltInPicture.h"
#include "Errors.h"
#include "HeadlessDisplay.h"
#include "Painter.h"
#include "Preferences.h"
#include "RunTarget.h"

namespace host {

std::optional<Failure> OpenHeadlessTarget(const Options& options, const ScreenContents& contents, RunTarget& target) {
  const render::Surface& image = contents.pixels.View();
  const int32 width = options.screenWidth > 0 ? options.screenWidth : image.IsValid() ? image.width : 1024;
  const int32 height = options.screenHeight > 0 ? options.screenHeight : image.IsValid() ? image.height : 768;
  // zulp reads what it writes out from the backing store: the display keeps no copy of what it presented.
  auto display = std::make_shared<display::HeadlessDisplay>(width, height, SpaceForDepth(options.depth), false);
  if (display->InitCheck() != B_OK) {
    return EnvironmentFailure("cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                              " screen: " + strerror_status(display->InitCheck()));
  }
  // The built-in picture is painted straight into the screen where it can be.
  const render::Surface& screen = display->Screen();
  if (image.IsValid()) {
    render::CopyPixels(screen, image.Box(), screen.Box(), image, image.Box());
  } else if (screen.space == B_RGB32) {
    PaintBuiltInPicture(screen);
  } else {
    render::PixelBuffer picture;
    if (picture.Allocate(width, height, B_RGB32) != B_OK) {
      return EnvironmentFailure("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                                " screen");
    }
    PaintBuiltInPicture(picture.View());
    render::CopyPixels(screen, screen.Box(), screen.Box(), picture.View(), picture.View().Box());
  }

  const BRect bounds = options.config ? Preferences::kWindowBounds : display->ScreenFrame();
  target.display = display;
  target.headless = true;
  target.input = InputEnds::Nothing;
  target.screens.push_back({"screen", display->OpenWindow(bounds, "Zulp"), bounds, {}, {}});
  display::Install(display);
  return std::nullopt;
}

}  // namespace host
