#include "StringView.h"

#include <cmath>

namespace {

// The part of a line's ascent that capitals take in the platform's fonts.
constexpr float kCapitalShare = 0.8f;

}  // namespace

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fText(text != nullptr ? text : "") {}

void BStringView::SetText(const char* text) {
  fText = text != nullptr ? text : "";
  Invalidate();
}

void BStringView::Draw(BRect updateRect) {
  // The capitals hang from the top edge, so that a view as low as the
  // font still shows every letter's body.
  font_height height{};
  GetFontHeight(&height);
  DrawString(fText.c_str(), BPoint(0, std::ceil(height.ascent * kCapitalShare) - 1));
}

void BStringView::GetPreferredSize(float* width, float* height) {
  font_height metrics{};
  GetFontHeight(&metrics);
  if (width != nullptr) *width = std::ceil(StringWidth(fText.c_str()));
  if (height != nullptr) *height = std::ceil(metrics.ascent + metrics.descent);
}
