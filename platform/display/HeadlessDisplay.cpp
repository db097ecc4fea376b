/*
 * Stands in for a screen with memory: windows copy what they present into a front surface, and
 * captures read the display's separate screen buffer.
 */
#include "HeadlessDisplay.h"

#include "Errors.h"
#include "Painter.h"

namespace display {

void HeadlessWindow::Present(const render::Surface& backing, const render::BoxList& dirty) {
  if (!fKeepPresented) return;
  const render::Surface& front = fFront.View();
  // A front of another size or colour space is reallocated and copied whole, because the dirty
  // boxes alone would leave the rest unfilled.
  if (front.width != backing.width || front.height != backing.height || front.space != backing.space) {
    if (fFront.Allocate(backing.width, backing.height, backing.space) != B_OK) return;
    render::CopyPixels(fFront.View(), backing.Box(), backing.Box(), backing, backing.Box());
  } else {
    for (const render::HalfOpenBox& box : dirty) render::CopyPixels(front, box, box, backing, box);
  }
}

// A failed allocation is kept in fStatus, which CaptureScreen returns.
HeadlessDisplay::HeadlessDisplay(int32 width, int32 height, color_space space, bool keepPresented)
    : fSpace(space), fStatus(fScreen.Allocate(width, height, space)), fKeepPresented(keepPresented) {}

BRect HeadlessDisplay::ScreenFrame() const {
  const render::Surface& screen = fScreen.View();
  // BRect edges are inclusive: width 1024 gives right edge 1023.
  return BRect(0, 0, float(screen.width - 1), float(screen.height - 1));
}

status_t HeadlessDisplay::CaptureScreen(const render::Surface& into, BRect area) {
  if (fStatus != B_OK) return fStatus;
  const render::HalfOpenBox source = render::HalfOpenBox::FromRect(area);
  // An area starting at (100, 50) is shifted to start at (0, 0).
  const render::HalfOpenBox target = source.Offset(-source.left, -source.top);
  render::CopyPixels(into, target, into.Box(), fScreen.View(), source);
  return B_OK;
}

std::unique_ptr<DisplayWindow> HeadlessDisplay::OpenWindow(BRect frame, const char* title) {
  return std::make_unique<HeadlessWindow>(fKeepPresented);
}

}  // namespace display
