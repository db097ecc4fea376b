/*
 * Puts a line of text over what is presented while leaving the backing store untouched. The
 * changed boxes are copied into fShown, the line is drawn on that copy, and the wrapped window
 * gets the copy with the boxes to show. fLineBox carries the line's place from one present to the
 * next, so that the old line can be wiped out first.
 */
#include "FrameRateOverlay.h"

#include "Errors.h"
#include "Painter.h"
#include "Region.h"
#include "TextEngine.h"

#include <cstdio>
#include <cstring>

namespace host {
namespace {

constexpr float kTextSize = 12;
constexpr int32 kMargin = 4;

}  // namespace

void FrameRateOverlay::SetText(const char* text) {
  std::lock_guard guard(fTextLock);
  // Text beyond 63 bytes is cut off, and the terminator is always written, which the reading side
  // relies on.
  std::snprintf(fText, sizeof fText, "%s", text);
}

std::string FrameRateOverlay::Text() const {
  std::lock_guard guard(fTextLock);
  return fText;
}

bool FrameRateOverlay::Fit(const render::Surface& backing) {
  const render::Surface& shown = fShown.View();
  if (shown.width == backing.width && shown.height == backing.height && shown.space == backing.space) return true;
  if (fShown.Allocate(backing.width, backing.height, backing.space) != B_OK) return false;
  render::CopyPixels(fShown.View(), backing.Box(), backing.Box(), backing, backing.Box());
  // The copy now holds the plain backing store, so there is no old line to wipe out.
  fLineBox = {};
  return true;
}

void FrameRateOverlay::PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) {
  if (Fit(backing)) {
    for (const render::HalfOpenBox& box : boxes) render::CopyPixels(fShown.View(), box, box, backing, box);
  }
  fInner->PresentFill(backing, boxes, value);
}

void FrameRateOverlay::Present(const render::Surface& backing, const render::BoxList& dirty) {
  BRegion presented;
  // Must be worked out before Fit, which makes the two surfaces match.
  const bool fresh = fShown.View().width != backing.width || fShown.View().height != backing.height ||
                     fShown.View().space != backing.space;
  if (!Fit(backing)) {
    fInner->Present(backing, dirty);  // no memory for the line: the frames go on without it
    return;
  }
  if (fresh) presented.Include(backing.Box());
  for (const render::HalfOpenBox& box : dirty) {
    presented.Include(box);
    render::CopyPixels(fShown.View(), box, box, backing, box);
  }

  char text[sizeof fText];
  {
    // The lock covers just the copying, so measuring and drawing never hold up SetText.
    std::lock_guard guard(fTextLock);
    std::memcpy(text, fText, sizeof text);
  }
  const render::FontMetrics metrics = render::Metrics(render::FontFace::Plain, kTextSize);
  // Rounds up to whole pixels: 14.2 gives 15, while an exact 14 stays 14.
  const auto lineHeight = int32(metrics.ascent + metrics.descent + 0.999f);
  const auto width = int32(render::StringWidth(render::FontFace::Plain, kTextSize, text) + 0.999f);
  const render::HalfOpenBox line =
      text[0] == '\0' ? render::HalfOpenBox{}
                   : render::HalfOpenBox{kMargin, backing.height - kMargin - lineHeight, kMargin + width,
                                         backing.height - kMargin}
                         .Intersection(backing.Box());
  // Whatever the last line covered comes back from the backing store; the new one goes over it.
  for (const render::HalfOpenBox& area : {fLineBox, line}) {
    if (area.IsEmpty()) continue;
    render::CopyPixels(fShown.View(), area, area, backing, area);
    presented.Include(area);
  }
  if (!line.IsEmpty()) {
    render::DrawString(fShown.View(), line, render::FontFace::Plain, kTextSize, text, float(kMargin),
                       float(backing.height - kMargin) - metrics.descent, make_color(255, 255, 255), make_color(0, 0, 0));
  }
  fLineBox = line;
  fInner->Present(fShown.View(), presented.Boxes());
}

}  // namespace host
