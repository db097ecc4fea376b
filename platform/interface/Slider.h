// A horizontal slider: a label and the value on the top line, a bar with a
// thumb, hash marks, and the limit labels under it. It grows to its
// preferred height when it is attached to a window.
//
// Input: a press on the bar, or a drag of the thumb, moves the value to the
// pointer; the arrow keys move it by the key increment, Page Up and Page
// Down by a tenth of the range (at least the key increment), Home and End to
// the limits. Input keeps the value within the limits; SetValue stores
// whatever it is given, and a value beyond the limits shows the thumb at that
// end. With the focus, the label is underlined and the thumb's groove drawn
// in the keyboard's blue.
#pragma once

#include "Control.h"

#include <string>

enum thumb_style { B_BLOCK_THUMB = 0, B_TRIANGLE_THUMB = 1 };

enum hash_mark_location {
  B_HASH_MARKS_NONE = 0,
  B_HASH_MARKS_TOP = 1,
  B_HASH_MARKS_BOTTOM = 2,
  B_HASH_MARKS_BOTH = 3,
};

class BSlider : public BControl {
 public:
  BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue, int32 maxValue,
          thumb_style thumbType = B_BLOCK_THUMB, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
          uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);

  void SetLimits(int32 minimum, int32 maximum);
  void GetLimits(int32* minimum, int32* maximum) const;
  void SetBarColor(rgb_color color);
  [[nodiscard]] rgb_color BarColor() const { return fBarColor; }
  void SetHashMarkCount(int32 count);
  [[nodiscard]] int32 HashMarkCount() const { return fHashMarkCount; }
  void SetHashMarks(hash_mark_location where);
  [[nodiscard]] hash_mark_location HashMarks() const { return fHashMarks; }
  void SetKeyIncrementValue(int32 increment) { fKeyIncrement = increment; }
  [[nodiscard]] int32 KeyIncrementValue() const { return fKeyIncrement; }
  // Microseconds between pointer polls while the thumb is dragged.
  void SetSnoozeAmount(int32 amount) { fSnoozeAmount = amount; }
  [[nodiscard]] int32 SnoozeAmount() const { return fSnoozeAmount; }
  void SetLimitLabels(const char* minLabel, const char* maxLabel);
  [[nodiscard]] const char* MinLimitLabel() const { return fMinLabel.c_str(); }
  [[nodiscard]] const char* MaxLimitLabel() const { return fMaxLabel.c_str(); }
  [[nodiscard]] thumb_style Style() const { return fThumbStyle; }

  // The text shown at the top right: the value.
  [[nodiscard]] virtual std::string UpdateText() const;

  // The bar's extent in the view, where the thumb's centre travels.
  [[nodiscard]] BRect BarFrame() const;
  [[nodiscard]] BRect ThumbFrame() const;
  [[nodiscard]] int32 ValueForPoint(BPoint where) const;

  void AttachedToWindow() override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit) override;
  void MouseUp(BPoint where) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void MakeFocus(bool focus = true) override;
  void GetPreferredSize(float* width, float* height) override;

 private:
  [[nodiscard]] float LineHeight() const;
  [[nodiscard]] float PositionForValue(int32 value) const;
  void DrawHashMarks(BRect bar, float hashTop);
  void SetValueByUser(int64 value);
  [[nodiscard]] int64 PageIncrement() const;

  int32 fMinValue;
  int32 fMaxValue;
  thumb_style fThumbStyle;
  rgb_color fBarColor = {160, 160, 160, 255};
  int32 fHashMarkCount = 0;
  hash_mark_location fHashMarks = B_HASH_MARKS_NONE;
  int32 fKeyIncrement = 1;
  int32 fSnoozeAmount = 20000;
  std::string fMinLabel;
  std::string fMaxLabel;
  bool fTracking = false;
};
