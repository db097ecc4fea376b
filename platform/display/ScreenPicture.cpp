#include "ScreenPicture.h"

#include "Painter.h"
#include "PixelFormat.h"

namespace display {

void ScreenPicture::Set(const render::Surface& picture) {
  std::lock_guard guard(fLock);
  fPicture = picture;
}

bool ScreenPicture::IsSet() const {
  std::lock_guard guard(fLock);
  return fPicture.IsValid();
}

void ScreenPicture::CopyInto(const render::Surface& into, BRect area) const {
  std::lock_guard guard(fLock);
  const render::HalfOpenBox wanted = render::HalfOpenBox::FromRect(area);
  render::FillBox(into, into.Box(), into.Box(), {render::PackColor(into.space, make_color(0, 0, 0)), 0, B_SOLID_HIGH});
  if (!fPicture.IsValid()) return;
  render::CopyPixels(into, fPicture.Box().Offset(-wanted.left, -wanted.top), into.Box(), fPicture, fPicture.Box());
}

}  // namespace display
