/*
 * Spreads the server's first reading of a shared image over many presents. Start works out the
 * columns and the slice height; AfterPresent then sends one slice a call until the rows run out. A
 * non-zero fScratch marks work still to do, and the image has to stay alive and attached until
 * then.
 */
#include "X11SegmentWarmUp.h"

#include <unistd.h>

#include <algorithm>

namespace display::x11 {

void SegmentWarmUp::Start(::Display* display, Drawable drawable, XImage* image) {
  const int32 bytesPerPixel = image->bits_per_pixel / 8;
  if (bytesPerPixel <= 0 || image->width <= 0 || image->height <= 0) return;
  fDisplay = display;
  fImage = image;
  // Columns at most a page of bytes apart, and the last pixel: every page
  // that holds part of a row holds one of them.
  fColumnStep = std::max<int32>(1, int32(sysconf(_SC_PAGESIZE)) / bytesPerPixel);
  // With 4096-byte pages, 1920 pixels of 4 bytes give a step of 1024 and 3 columns, at 0, 1024 and
  // 1919; a slice is 524288 / 7680 = 68 rows.
  const int32 columns = (image->width - 1 + fColumnStep - 1) / fColumnStep + 1;
  fRowsPerSlice = std::clamp<int32>(int32(kSliceBytes / size_t(image->bytes_per_line)), 1, image->height);
  fNextRow = 0;
  fPresentsToWait = kPresentsBefore;
  fScratch = XCreatePixmap(display, drawable, unsigned(columns), unsigned(fRowsPerSlice), unsigned(image->depth));
}

void SegmentWarmUp::AfterPresent(GC gc) {
  if (fScratch == 0) return;
  if (fPresentsToWait > 0) {
    --fPresentsToWait;
    return;
  }
  const int32 rows = std::min(fRowsPerSlice, fImage->height - fNextRow);
  const int32 last = fImage->width - 1;
  int32 column = 0;
  for (int32 x = 0;; x = std::min(x + fColumnStep, last)) {
    XShmPutImage(fDisplay, fScratch, gc, fImage, x, fNextRow, column++, 0, 1, unsigned(rows), False);
    if (x == last) break;
  }
  fNextRow += rows;
  if (fNextRow < fImage->height) return;
  XFreePixmap(fDisplay, fScratch);
  fScratch = 0;
}

}  // namespace display::x11
