#include "X11Display.h"

#include "Errors.h"
#include "Painter.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"
#include "x11/X11Connection.h"
#include "x11/X11ServerImage.h"
#include "x11/X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstring>

namespace display {

std::shared_ptr<X11Display> X11Display::Open(std::string& error) {
  std::shared_ptr<X11Display> display(new X11Display);
  display->fMain = std::make_unique<x11::Connection>();
  if (!display->fMain->Open(error)) return nullptr;
  if (display->fMain->space == B_NO_COLOR_SPACE) {
    error = "the X display's visual is not one Zulp can draw in (24, 16, 15 or 8 bits deep)";
    return nullptr;
  }
  display->fArea = display->RootFrame();
  display->fSpace = display->fMain->space;
  display->fSource = RootWindow(display->fMain->display, display->fMain->screen);
  return display;
}

X11Display::~X11Display() = default;

BRect X11Display::RootFrame() const {
  ::Display* x = fMain->display;
  return BRect(0, 0, float(DisplayWidth(x, fMain->screen) - 1), float(DisplayHeight(x, fMain->screen) - 1));
}

bool X11Display::WindowFrame(unsigned long window, BRect& frame, std::string& error) const {
  std::lock_guard guard(fLock);
  ::Display* x = fMain->display;
  XWindowAttributes attributes{};
  fMain->error = 0;
  if (!XGetWindowAttributes(x, window, &attributes) || fMain->error != 0) {
    error = "no window with the id " + std::to_string(window);
    return false;
  }
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  XTranslateCoordinates(x, window, RootWindow(x, fMain->screen), 0, 0, &rootX, &rootY, &child);
  frame = BRect(float(rootX), float(rootY), float(rootX + attributes.width - 1), float(rootY + attributes.height - 1));
  return true;
}

unsigned long X11Display::RootWindowId() const { return RootWindow(fMain->display, fMain->screen); }

void X11Display::SetScreenArea(BRect rootArea) {
  std::lock_guard guard(fLock);
  fArea = rootArea;
}

void X11Display::SetColorSpace(color_space space) {
  std::lock_guard guard(fLock);
  fSpace = space;
}

void X11Display::SetScreenSource(unsigned long drawable) {
  std::lock_guard guard(fLock);
  fSource = drawable;
}

void X11Display::SetScreenPicture(const render::Surface& picture) {
  std::lock_guard guard(fLock);
  fPicture = picture;
}

unsigned long X11Display::CreateScreenPixmap() {
  std::lock_guard guard(fLock);
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(fArea);
  const Pixmap pixmap = XCreatePixmap(fMain->display, RootWindow(fMain->display, fMain->screen),
                                      unsigned(box.Width()), unsigned(box.Height()), unsigned(fMain->depth));
  XSync(fMain->display, False);
  return pixmap;
}

BRect X11Display::ScreenFrame() const {
  std::lock_guard guard(fLock);
  return BRect(0, 0, fArea.Width(), fArea.Height());
}

color_space X11Display::ScreenColorSpace() const {
  std::lock_guard guard(fLock);
  return fSpace;
}

status_t X11Display::CaptureScreen(const render::Surface& into, BRect area) {
  std::lock_guard guard(fLock);
  if (fPicture.IsValid()) {
    const render::HalfOpenBox wanted = render::HalfOpenBox::FromRect(area);
    render::FillBox(into, into.Box(), into.Box(), {render::PackColor(into.space, make_color(0, 0, 0)), 0, B_SOLID_HIGH});
    render::CopyPixels(into, fPicture.Box().Offset(-wanted.left, -wanted.top), into.Box(), fPicture, fPicture.Box());
    return B_OK;
  }
  ::Display* x = fMain->display;
  // The area in the source's coordinates: the root's, offset by the screen
  // area; a pixmap's own, which starts at the screen area's corner.
  const bool fromRoot = fSource == RootWindow(x, fMain->screen);
  const render::HalfOpenBox wanted = render::HalfOpenBox::FromRect(area);
  const int32 dx = fromRoot ? int32(fArea.left) : 0, dy = fromRoot ? int32(fArea.top) : 0;
  ::Window rootReturn = 0;
  int sx = 0, sy = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(x, fSource, &rootReturn, &sx, &sy, &width, &height, &border, &depth)) return B_ERROR;
  const render::HalfOpenBox source =
      wanted.Offset(dx, dy).Intersection(render::HalfOpenBox{0, 0, int32(width), int32(height)});
  if (source.IsEmpty()) return B_BAD_VALUE;

  // The screen comes in bands through one small image: only that much fresh
  // memory is touched on either side, and each band is still in cache when
  // it is copied on.
  const int32 bandRows = std::clamp(int32(kCaptureBandBytes / (size_t(source.Width()) * 4)), 1, source.Height());
  x11::ServerImage image;
  if (!image.Make(*fMain, fMain->visual, fMain->depth, source.Width(), bandRows, fMain->shared)) {
    return B_NO_MEMORY;
  }
  XColor entries[256];
  render::PixelBuffer colours;
  if (fMain->space == B_CMAP8) {
    // The server's pixel values, through its colour map, to colours.
    for (int i = 0; i < 256; ++i) entries[i].pixel = unsigned(i);
    XQueryColors(x, fMain->colormap, entries, 256);
    if (colours.Allocate(source.Width(), bandRows, B_RGB32) != B_OK) return B_NO_MEMORY;
  }
  fMain->error = 0;
  for (int32 y = source.top; y < source.bottom; y += bandRows) {
    // The last band ends at the source's bottom, overlapping the one before.
    const int32 top = std::min(y, source.bottom - bandRows);
    if (!GetBand(image, source.left, top, bandRows) || fMain->error != 0) return B_ERROR;
    render::Surface pixels = image.AsSurface(fMain->space);
    if (fMain->space == B_CMAP8) {
      for (int32 row = 0; row < bandRows; ++row) {
        const uint8* in = pixels.Row(row);
        auto* out = reinterpret_cast<uint32*>(colours.View().Row(row));
        for (int32 column = 0; column < source.Width(); ++column) {
          const XColor& c = entries[in[column]];
          out[column] = 0xff000000u | uint32(c.red >> 8) << 16 | uint32(c.green >> 8) << 8 | uint32(c.blue >> 8);
        }
      }
      pixels = colours.View();
    }
    const int32 rows = std::min(bandRows, source.bottom - y);
    const render::HalfOpenBox fromBand{0, y - top, source.Width(), y - top + rows};
    // Where these rows of the clipped source land in the bitmap.
    const render::HalfOpenBox target =
        render::HalfOpenBox{source.left, y, source.right, y + rows}.Offset(-dx - wanted.left, -dy - wanted.top);
    render::CopyPixels(into, target, into.Box(), pixels, fromBand);
  }
  XSync(x, False);
  return fMain->error == 0 ? B_OK : B_ERROR;
}

bool X11Display::GetBand(x11::ServerImage& image, int32 left, int32 top, int32 rows) {
  ::Display* x = fMain->display;
  if (image.IsShared()) return XShmGetImage(x, fSource, image.Image(), left, top, AllPlanes);
  XImage* plain = XGetImage(x, fSource, left, top, unsigned(image.Image()->width), unsigned(rows), AllPlanes, ZPixmap);
  if (plain == nullptr) return false;
  for (int32 row = 0; row < rows; ++row) {
    std::memcpy(image.Image()->data + ptrdiff_t(row) * image.Image()->bytes_per_line,
                plain->data + ptrdiff_t(row) * plain->bytes_per_line,
                size_t(std::min(image.Image()->bytes_per_line, plain->bytes_per_line)));
  }
  XDestroyImage(plain);
  return true;
}

std::unique_ptr<DisplayWindow> X11Display::MakeWindow(unsigned long adopted, BRect frame, const char* title,
                                                      bool fullscreen, std::string& error) {
  auto window = std::make_unique<x11::X11Window>();
  if (!window->Make(adopted, frame, title, fullscreen, error)) return nullptr;
  return window;
}

std::unique_ptr<DisplayWindow> X11Display::OpenWindow(BRect frame, const char* title) {
  std::string error;
  return OpenWindow(frame, title, error);
}

std::unique_ptr<DisplayWindow> X11Display::OpenWindow(BRect frame, const char* title, std::string& error) {
  return MakeWindow(0, frame, title, false, error);
}

std::unique_ptr<DisplayWindow> X11Display::OpenFullscreenWindow(const char* title, std::string& error) {
  return MakeWindow(0, RootFrame(), title, true, error);
}

std::unique_ptr<DisplayWindow> X11Display::AdoptWindow(unsigned long window, std::string& error) {
  return MakeWindow(window, BRect(), nullptr, false, error);
}

}  // namespace display
