// Has the X server read every page of a shared image once, early on, a
// slice of rows at a time.
//
// The server maps a page of the segment into its own memory when it first
// reads it. A saver's aperture reaches new pages for many seconds, and each
// fault then comes in the middle of a present, cold, where it costs several
// times what one of a run costs. A few one-pixel columns of each
// row, put into a small pixmap of our own, reach every page the row has:
// nothing on the screen changes, and the server copies a few bytes a row.
#pragma once

#include "SupportDefs.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace display::x11 {

class SegmentWarmUp {
 public:
  // For `image`, attached to the server, whose pixmaps of its depth can go
  // on `drawable`'s screen. Sends one request, unflushed.
  void Start(::Display* display, Drawable drawable, XImage* image);
  // Called after each present that sent pixels. The first few go by, so
  // that the first pictures shown never wait behind the server's faults;
  // then each sends the puts of the next slice of rows, unflushed, and the
  // last frees the pixmap. A pixmap left over goes with the connection.
  void AfterPresent(GC gc);

  // About a tenth of a second at 60 Hz.
  static constexpr int32 kPresentsBefore = 6;
  // Rows a slice reads: half a megabyte of the image (a run of 128 faults
  // in the server), or one row.
  static constexpr size_t kSliceBytes = 512 << 10;

 private:
  ::Display* fDisplay = nullptr;
  XImage* fImage = nullptr;
  Pixmap fScratch = 0;
  int32 fColumnStep = 0;  // pixels: at most a page of the row's bytes
  int32 fRowsPerSlice = 0;
  int32 fNextRow = 0;
  int32 fPresentsToWait = 0;
};

}  // namespace display::x11
