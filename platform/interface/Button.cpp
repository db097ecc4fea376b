#include "Button.h"

#include <cmath>

namespace {

constexpr rgb_color kFace = {232, 232, 232, 255};
constexpr rgb_color kPressedFace = {184, 184, 184, 255};
constexpr rgb_color kOutline = {96, 96, 96, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kFocusMark = {0, 0, 229, 255};

}  // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
                 uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

status_t BButton::Invoke() { return IsEnabled() ? B_OK : B_ERROR; }

void BButton::Draw(BRect updateRect) {
  const BRect bounds = Bounds();
  SetHighColor(fPressed ? kPressedFace : kFace);
  FillRect(bounds);
  SetHighColor(kOutline);
  StrokeRect(bounds);

  font_height height{};
  GetFontHeight(&height);
  const float width = std::ceil(StringWidth(Label()));
  const float left = std::floor((bounds.Width() + 1 - width) / 2);
  const float baseline = std::floor((bounds.Height() + 1 + std::ceil(height.ascent) - std::ceil(height.descent)) / 2);
  SetLowColor(fPressed ? kPressedFace : kFace);
  SetHighColor(IsEnabled() ? kText : kOutline);
  DrawString(Label(), BPoint(left, baseline));
  if (IsFocus() && IsEnabled()) {
    SetHighColor(kFocusMark);
    StrokeLine(BPoint(left, baseline + 2), BPoint(left + width - 1, baseline + 2));
  }
}

void BButton::MouseDown(BPoint where) {
  if (!IsEnabled()) return;
  MakeFocus(true);
  fTracking = true;
  fPressed = true;
  Invalidate();
}

void BButton::MouseMoved(BPoint where, uint32 transit) {
  if (!fTracking || Bounds().Contains(where) == fPressed) return;
  fPressed = !fPressed;
  Invalidate();
}

void BButton::MouseUp(BPoint where) {
  if (!fTracking) return;
  fTracking = false;
  const bool over = Bounds().Contains(where);
  fPressed = false;
  Invalidate();
  if (over) Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes) {
  if (numBytes == 1 && (bytes[0] == B_ENTER || bytes[0] == ' ')) Invoke();
}

void BButton::MakeFocus(bool focus) {
  BControl::MakeFocus(focus);
  Invalidate();
}
