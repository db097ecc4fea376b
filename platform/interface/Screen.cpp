/*
 * Answers for the display that is current when a BScreen is made, and copies screen pixels into a
 * bitmap.
 */
#include "Screen.h"

#include "Bitmap.h"
#include "Errors.h"
#include "PixelFormat.h"

// An id other than the main screen's leaves fDisplay null; Frame then gives a default BRect and
// ColorSpace B_NO_COLOR_SPACE.
BScreen::BScreen(screen_id id) {
  if (id.id == B_MAIN_SCREEN_ID.id) fDisplay = display::Current();
}

bool BScreen::IsValid() const { return fDisplay != nullptr; }

BRect BScreen::Frame() const { return fDisplay ? fDisplay->ScreenFrame() : BRect(); }

color_space BScreen::ColorSpace() const { return fDisplay ? fDisplay->ScreenColorSpace() : B_NO_COLOR_SPACE; }

uint8 BScreen::IndexForColor(rgb_color color) const { return uint8(render::PackColor(B_CMAP8, color)); }

status_t _get_screen_bitmap_(BBitmap* bitmap, BRect frame, bool drawCursor) {
  if (bitmap == nullptr || !bitmap->IsValid()) return B_BAD_VALUE;
  return display::Current()->CaptureScreen(bitmap->Pixels(), frame);
}
