#include "X11Capture.h"

#include "Painter.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"
#include "X11ServerImage.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstring>

namespace display::x11 {
namespace {

// The size of the image a capture goes through, band by band.
constexpr size_t kBandBytes = size_t(1) << 20;

// Reads `rows` rows of the drawable from (left, top) into the image.
bool GetBand(Connection& connection, unsigned long drawable, ServerImage& image, int32 left, int32 top, int32 rows) {
  ::Display* x = connection.display;
  if (image.IsShared()) return XShmGetImage(x, drawable, image.Image(), left, top, AllPlanes);
  XImage* plain = XGetImage(x, drawable, left, top, unsigned(image.Image()->width), unsigned(rows), AllPlanes, ZPixmap);
  if (plain == nullptr) return false;
  for (int32 row = 0; row < rows; ++row) {
    std::memcpy(image.Image()->data + ptrdiff_t(row) * image.Image()->bytes_per_line,
                plain->data + ptrdiff_t(row) * plain->bytes_per_line,
                size_t(std::min(image.Image()->bytes_per_line, plain->bytes_per_line)));
  }
  XDestroyImage(plain);
  return true;
}

}  // namespace

bool CaptureDrawable(Connection& connection, unsigned long drawable, render::HalfOpenBox area,
                     const render::Surface& into, int32 atX, int32 atY, std::string& problem) {
  ::Display* x = connection.display;
  if (!connection.Usable()) {
    problem = "the X server does not answer";
    return false;
  }
  ::Window rootReturn = 0;
  int sx = 0, sy = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  connection.error = 0;
  if (!XGetGeometry(x, drawable, &rootReturn, &sx, &sy, &width, &height, &border, &depth)) {
    problem = "the picture's drawable is gone";
    return false;
  }
  const render::HalfOpenBox source = area.Intersection(render::HalfOpenBox{0, 0, int32(width), int32(height)});
  if (source != area) {
    // What lies beyond the drawable is black.
    const render::HalfOpenBox whole = area.Offset(atX - area.left, atY - area.top);
    render::FillBox(into, whole, into.Box(), {render::PackColor(into.space, make_color(0, 0, 0)), 0, B_SOLID_HIGH});
  }
  if (source.IsEmpty()) return true;

  const int32 bandRows = std::clamp(int32(kBandBytes / (size_t(source.Width()) * 4)), 1, source.Height());
  ServerImage image;
  if (!image.Make(connection, connection.visual, connection.depth, source.Width(), bandRows, connection.shared)) {
    problem = "no memory for an image of the screen";
    return false;
  }
  image.MapPagesInForReading();
  XColor entries[256];
  render::PixelBuffer colours;
  if (connection.space == B_CMAP8) {
    // The server's pixel values, through its colour map, to colours.
    for (int i = 0; i < 256; ++i) entries[i].pixel = unsigned(i);
    XQueryColors(x, connection.colormap, entries, 256);
    if (colours.Allocate(source.Width(), bandRows, B_RGB32) != B_OK) {
      problem = "no memory for an image of the screen";
      return false;
    }
  }
  connection.error = 0;
  for (int32 y = source.top; y < source.bottom; y += bandRows) {
    // The last band ends at the source's bottom, overlapping the one before.
    const int32 top = std::min(y, source.bottom - bandRows);
    if (!GetBand(connection, drawable, image, source.left, top, bandRows) || connection.error != 0) {
      problem = "the X server refused to give the screen's pixels";
      return false;
    }
    render::Surface pixels = image.AsSurface(connection.space);
    if (connection.space == B_CMAP8) {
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
    // Where these rows of the clipped source land in the surface.
    const render::HalfOpenBox target =
        render::HalfOpenBox{source.left, y, source.right, y + rows}.Offset(atX - area.left, atY - area.top);
    render::CopyPixels(into, target, into.Box(), pixels, fromBand);
  }
  XSync(x, False);
  if (connection.error != 0) {
    problem = "the X server refused to give the screen's pixels";
    return false;
  }
  return true;
}

}  // namespace display::x11
