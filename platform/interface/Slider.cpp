/*
 * Turns an integer between two limits into a thumb position along a bar, and pointer or key input
 * back into an integer. PositionForValue and ValueForPoint are the two directions of that mapping,
 * and both measure against BarFrame, so the thumb follows the pointer. Mouse and key handlers pass
 * through SetValueByUser, which clamps to the limits. Drawing stacks its rows from LineHeight and
 * the constants below, and GetPreferredSize adds up the same rows, so a change to one needs the
 * other.
 */
#include "Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kThumbWidth = 11;
constexpr float kThumbHeight = 15;
constexpr float kBarHeight = 6;
constexpr float kHashLength = 4;
constexpr rgb_color kOutline = {96, 96, 96, 255};
constexpr rgb_color kThumbFace = {216, 216, 216, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kFocusMark = {0, 0, 229, 255};  // the keyboard's colour: where keys go

}  // namespace

BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
                 int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fMinValue(minValue),
      fMaxValue(maxValue),
      fThumbStyle(thumbType) {
  SetValue(minValue);
}

// The value is left alone even when it falls outside the new limits. With 80 stored and limits of
// 0 to 50, the thumb sits at the right end and the value text still reads 80 until input clamps
// it.
void BSlider::SetLimits(int32 minimum, int32 maximum) {
  fMinValue = minimum;
  fMaxValue = maximum;
  Invalidate();
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const {
  if (minimum != nullptr) *minimum = fMinValue;
  if (maximum != nullptr) *maximum = fMaxValue;
}

void BSlider::SetBarColor(rgb_color color) {
  fBarColor = color;
  Invalidate();
}

void BSlider::SetHashMarkCount(int32 count) {
  fHashMarkCount = count;
  Invalidate();
}

void BSlider::SetHashMarks(hash_mark_location where) {
  fHashMarks = where;
  Invalidate();
}

void BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel) {
  // Null becomes the empty string, because a std::string must not be assigned a null pointer.
  fMinLabel = minLabel != nullptr ? minLabel : "";
  fMaxLabel = maxLabel != nullptr ? maxLabel : "";
  Invalidate();
}

std::string BSlider::UpdateText() const { return std::to_string(Value()); }

// Rounded up to whole pixels, so that the rows placed below the label line do not cut into it.
float BSlider::LineHeight() const {
  font_height height{};
  GetFontHeight(&height);
  return std::ceil(height.ascent + height.descent);
}

// Top to bottom: the label line, the thumb (with the bar through its
// middle), the hash marks, the limit labels.
BRect BSlider::BarFrame() const {
  // The bar is inset by half a thumb at each end, so the thumb stays inside the view at both
  // limits. With a right bound of 200 it runs from 5.5 to 194.5, a width of 189.
  const float top = LineHeight() + 2 + (kThumbHeight - kBarHeight) / 2;
  return BRect(kThumbWidth / 2, top, Bounds().right - kThumbWidth / 2, top + kBarHeight - 1);
}

// Gives the x of the thumb's centre, rounded to a whole pixel. On a bar from 5.5 to 194.5 with
// limits 0 and 100, the value 50 lands at 5.5 + 0.5 * 189 = 100. Equal or reversed limits have no
// range to divide by, so the thumb rests at the left end.
float BSlider::PositionForValue(int32 value) const {
  const BRect bar = BarFrame();
  if (fMaxValue <= fMinValue) return bar.left;
  // In doubles: the difference of two int32 values may not fit one.
  const double fraction =
      std::clamp((double(value) - double(fMinValue)) / (double(fMaxValue) - double(fMinValue)), 0.0, 1.0);
  return float(std::round(bar.left + fraction * bar.Width()));
}

BRect BSlider::ThumbFrame() const {
  const float centre = PositionForValue(Value());
  const float top = LineHeight() + 2;
  // Rectangle edges are inclusive, so 5 pixels to either side of the centre make the thumb's 11
  // columns.
  return BRect(centre - std::floor(kThumbWidth / 2), top, centre + std::floor(kThumbWidth / 2),
               top + kThumbHeight - 1);
}

// The inverse of PositionForValue: points past either end give that end's limit, and equal or
// reversed limits give the minimum.
int32 BSlider::ValueForPoint(BPoint where) const {
  const BRect bar = BarFrame();
  if (!(bar.Width() > 0) || fMaxValue <= fMinValue) return fMinValue;
  const double along = double(where.x - bar.left) / double(bar.Width());
  if (std::isnan(along)) return Value();  // a point nowhere leaves the value where it is
  const double fraction = std::clamp(along, 0.0, 1.0);
  // The sum is made in 64 bits because the range itself can exceed an int32: from -2147483648 to
  // 2147483647 it is 4294967295.
  return int32(int64(fMinValue) + std::llround(fraction * (double(fMaxValue) - double(fMinValue))));
}

void BSlider::GetPreferredSize(float* width, float* height) {
  const float line = LineHeight();
  if (width != nullptr) *width = Frame().Width();
  // Label line, gap of 2, thumb, gap of 1, hash marks, gap of 1, limit labels: a line height of 12
  // gives 12 + 2 + 15 + 1 + 4 + 1 + 12 = 47.
  if (height != nullptr) *height = line + 2 + kThumbHeight + 1 + kHashLength + 1 + line;
}

void BSlider::AttachedToWindow() {
  BControl::AttachedToWindow();
  float height = 0;
  GetPreferredSize(nullptr, &height);
  // Only ever grows the view; a frame that is already taller keeps its height.
  if (Frame().Height() < height) ResizeTo(Frame().Width(), height);
}

void BSlider::Draw(BRect updateRect) {
  const BRect bounds = Bounds();
  font_height height{};
  GetFontHeight(&height);
  const float firstBaseline = std::ceil(height.ascent) - 1;

  SetLowColor(ViewColor());
  SetHighColor(IsEnabled() ? kText : kOutline);
  DrawString(Label(), BPoint(0, firstBaseline));
  const bool focused = IsFocus() && IsEnabled();
  if (focused && Label()[0] != '\0') {
    // The label underlined: the keys step this slider.
    SetHighColor(kFocusMark);
    StrokeLine(BPoint(0, firstBaseline + 2), BPoint(std::ceil(StringWidth(Label())) - 1, firstBaseline + 2));
    // Back to the text colour for the value, which is drawn next; a focused slider is enabled, so
    // this is the colour the label had.
    SetHighColor(kText);
  }
  const std::string text = UpdateText();
  DrawString(text.c_str(), BPoint(bounds.right - std::ceil(StringWidth(text.c_str())), firstBaseline));

  const BRect bar = BarFrame();
  SetHighColor(fBarColor);
  FillRect(bar);
  SetHighColor(kOutline);
  StrokeRect(bar);

  // Half the difference between thumb and bar height reaches the thumb's lower edge, and 1 more
  // puts the marks just under it.
  const float hashTop = bar.bottom + (kThumbHeight - kBarHeight) / 2 + 1;
  DrawHashMarks(bar, hashTop);

  // The thumb comes after the bar and the hash marks so that it covers them.
  const BRect thumb = ThumbFrame();
  SetHighColor(kThumbFace);
  FillRect(thumb);
  SetHighColor(kOutline);
  StrokeRect(thumb);
  if (focused) SetHighColor(kFocusMark);
  StrokeLine(BPoint(thumb.left + thumb.Width() / 2, thumb.top + 3),
             BPoint(thumb.left + thumb.Width() / 2, thumb.bottom - 3));

  SetHighColor(kText);
  const float labelBaseline = hashTop + kHashLength + 1 + firstBaseline;
  DrawString(fMinLabel.c_str(), BPoint(0, labelBaseline));
  DrawString(fMaxLabel.c_str(), BPoint(bounds.right - std::ceil(StringWidth(fMaxLabel.c_str())), labelBaseline));
}

void BSlider::DrawHashMarks(BRect bar, float hashTop) {
  // Fewer than two marks have no spacing: the divisions below are by the count less one.
  if (fHashMarkCount < 2 || !std::isfinite(bar.Width())) return;
  const auto mark = [&](float x) {
    if (fHashMarks & B_HASH_MARKS_TOP) StrokeLine(BPoint(x, bar.top - kHashLength - 1), BPoint(x, bar.top - 2));
    if (fHashMarks & B_HASH_MARKS_BOTTOM) StrokeLine(BPoint(x, hashTop), BPoint(x, hashTop + kHashLength - 1));
  };
  // Only the marks in the columns the view shows are drawn, so that a
  // count or a bar of any size costs what shows of it.
  const double origin = double(ConvertToTarget(BPoint(0, 0)).x);
  const render::HalfOpenBox clip = DrawingClip();
  const double shownLeft = clip.left - origin, shownRight = clip.right - 1 - origin;
  if (clip.IsEmpty() || !std::isfinite(shownLeft) || !std::isfinite(shownRight)) return;
  const double spacing = double(bar.Width()) / double(fHashMarkCount - 1);
  // With 11 marks on a bar 189 wide the spacing is 18.9 and each mark is placed by itself; 1000
  // marks on the same bar take the column loop below.
  if (float(fHashMarkCount - 1) <= bar.Width()) {
    // A pixel or more apart: the marks from the one left of the shown
    // columns to the one right of them, placed as along the whole bar.
    const double from = std::max(0.0, std::floor((shownLeft - 1 - bar.left) / spacing));
    const double to = std::min(double(fHashMarkCount - 1), std::ceil((shownRight + 1 - bar.left) / spacing));
    if (!(from <= to)) return;
    for (auto i = int32(from); i <= int32(to); ++i) {
      mark(std::round(bar.left + bar.Width() * float(i) / float(fHashMarkCount - 1)));
    }
    return;
  }
  // Under a pixel apart, the marks mark every column of the bar, end to
  // end: each column is drawn once, however many marks there are.
  const double first = std::max<double>(std::round(bar.left), shownLeft);
  const double last = std::min<double>(std::round(bar.left + bar.Width()), shownRight);
  const double columns = std::min<double>(last - first, clip.Width());
  if (!(columns >= 0)) return;
  for (int64 column = 0; column <= int64(columns); ++column) mark(float(first + double(column)));
}

// Takes 64 bits so that a step past the end of int32 arrives intact and is clamped here:
// 2147483647 + 1 becomes the maximum. Reversed limits collapse to the minimum, since std::clamp
// needs its low bound not above its high one.
void BSlider::SetValueByUser(int64 value) {
  SetValue(int32(std::clamp<int64>(value, fMinValue, std::max(fMinValue, fMaxValue))));
}

// Limits of 0 and 100 give 10; limits of 0 and 4 round to 0 and are raised to 1. A larger key
// increment wins.
int64 BSlider::PageIncrement() const {
  const double tenth = std::round((double(fMaxValue) - double(fMinValue)) / 10);
  return std::max<int64>(fKeyIncrement, int64(std::max(tenth, 1.0)));
}

void BSlider::MakeFocus(bool focus) {
  BControl::MakeFocus(focus);
  Invalidate();  // the focus mark comes or goes
}

// The thumb jumps to the press at once, and fTracking lets later moves carry it on until the
// button is released.
void BSlider::MouseDown(BPoint where) {
  if (!IsEnabled()) return;
  MakeFocus(true);
  fTracking = true;
  SetValueByUser(ValueForPoint(where));
}

void BSlider::MouseMoved(BPoint where, uint32 transit) {
  if (fTracking) SetValueByUser(ValueForPoint(where));
}

void BSlider::MouseUp(BPoint where) {
  // The release point counts as the last move, so it is applied before tracking ends.
  if (fTracking) SetValueByUser(ValueForPoint(where));
  fTracking = false;
}

void BSlider::KeyDown(const char* bytes, int32 numBytes) {
  if (!IsEnabled() || numBytes != 1) return;
  // From a value beyond the limits, a step lands on the nearer limit.
  const int32 from = std::clamp(Value(), fMinValue, std::max(fMinValue, fMaxValue));
  switch (bytes[0]) {
    case B_LEFT_ARROW:
    case B_DOWN_ARROW: SetValueByUser(int64(from) - fKeyIncrement); break;
    case B_RIGHT_ARROW:
    case B_UP_ARROW: SetValueByUser(int64(from) + fKeyIncrement); break;
    case B_PAGE_DOWN: SetValueByUser(int64(from) - PageIncrement()); break;
    case B_PAGE_UP: SetValueByUser(int64(from) + PageIncrement()); break;
    case B_HOME: SetValueByUser(fMinValue); break;
    case B_END: SetValueByUser(fMaxValue); break;
    default: break;
  }
}
