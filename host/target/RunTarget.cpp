#include "RunTarget.h"

#include "ColorSpaceTable.h"
#include "PngFile.h"
#include "ScreenLimits.h"

namespace host {

std::optional<Failure> LoadScreenContents(const Options& options, ScreenContents& contents) {
  std::string error;
  if (!options.image.empty() && !ReadPng(options.image, contents.pixels, error)) return UsageFailure(error);
  return std::nullopt;
}

color_space SpaceForDepth(int depth) {
  const render::ColorSpaceTraits* traits = render::TraitsOfDepth(depth);
  return traits != nullptr ? traits->space : B_RGB32;
}

render::Surface Crop(const render::Surface& surface, BRect rect) {
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(rect).Intersection(surface.Box());
  if (box.IsEmpty()) return {};
  return {surface.Row(box.top) + ptrdiff_t(box.left) * bytes_per_pixel(surface.space), surface.bytesPerRow, box.Width(),
          box.Height(), surface.space};
}

render::PixelBuffer& RunTarget::NewPicture() {
  pictures.push_back(std::make_unique<render::PixelBuffer>());
  return *pictures.back();
}

std::optional<Failure> PastScreenLimits(BRect area, const std::string& what) {
  const int64 width = int64(area.Width()) + 1, height = int64(area.Height()) + 1;
  if (FitsScreenLimits(width, height)) return std::nullopt;
  return EnvironmentFailure(what + " " + BeyondScreenLimits(width, height));
}

std::optional<Failure> OpenTarget(Backend backend, const Options& options, const ScreenContents& contents,
                                  RunTarget& target) {
  target.backend = backend;
  switch (backend) {
    case Backend::X11: return OpenX11Target(options, contents, target);
    case Backend::Wayland: return OpenWaylandTarget(options, contents, target);
    case Backend::Headless: break;
  }
  return OpenHeadlessTarget(options, contents, target);
}

}  // namespace host
