// The slider's arithmetic at the ends of int32: a value or limits that far
// out still put the thumb at the right end, and stepping never overflows.
#include "Slider.h"

#include "AnyCoordinate.h"
#include "Bitmap.h"
#include "InterfaceDefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace {

// A slider as wide as the panel's, with its value.
struct Case {
  const char* name;
  int32 minimum, maximum, value;
  enum class End { Left, Middle, Right } thumb;
};

TEST(SliderTest, TheThumbStandsWhereTheValueIsForEveryInt32) {
  const Case cases[] = {
      {"the stored radius far below the limits", 5, 100, -2147483644, Case::End::Left},
      {"INT_MIN", 5, 100, INT_MIN, Case::End::Left},
      {"INT_MAX", 5, 100, INT_MAX, Case::End::Right},
      {"the whole of int32, at 0", INT_MIN, INT_MAX, 0, Case::End::Middle},
      {"the whole of int32, at its top", INT_MIN, INT_MAX, INT_MAX, Case::End::Right},
      {"the whole of int32, at its bottom", INT_MIN, INT_MAX, INT_MIN, Case::End::Left},
  };
  for (const Case& c : cases) {
    BSlider slider(BRect(0, 0, 379, 14), "s", "s", nullptr, c.minimum, c.maximum);
    slider.SetValue(c.value);
    const BRect bar = slider.BarFrame(), thumb = slider.ThumbFrame();
    const float centre = (thumb.left + thumb.right) / 2;
    const float expected = c.thumb == Case::End::Left    ? bar.left
                           : c.thumb == Case::End::Right ? bar.right
                                                         : (bar.left + bar.right) / 2;
    EXPECT_NEAR(centre, expected, 1.0f) << c.name;
  }
}

TEST(SliderTest, PointsAndKeysAtTheEndsOfInt32StayWithinTheLimits) {
  BSlider wide(BRect(0, 0, 379, 14), "s", "s", nullptr, INT_MIN, INT_MAX);
  const BRect bar = wide.BarFrame();
  EXPECT_EQ(wide.ValueForPoint(BPoint(bar.right + 50, bar.top)), INT_MAX);
  EXPECT_EQ(wide.ValueForPoint(BPoint(bar.left - 50, bar.top)), INT_MIN);
  // A point at either infinity is at that end; one at no place leaves the value as it is.
  const float infinity = std::numeric_limits<float>::infinity();
  EXPECT_EQ(wide.ValueForPoint(BPoint(infinity, bar.top)), INT_MAX);
  EXPECT_EQ(wide.ValueForPoint(BPoint(-infinity, bar.top)), INT_MIN);
  wide.SetValue(7);
  EXPECT_EQ(wide.ValueForPoint(BPoint(std::nanf(""), bar.top)), 7);
  wide.SetKeyIncrementValue(5);
  const struct {
    int32 from;
    char key;
    int32 to;
  } steps[] = {{INT_MIN + 2, B_LEFT_ARROW, INT_MIN}, {INT_MAX - 2, B_RIGHT_ARROW, INT_MAX},
               {INT_MIN, B_DOWN_ARROW, INT_MIN}, {INT_MAX, B_UP_ARROW, INT_MAX}};
  for (const auto& step : steps) {
    wide.SetValue(step.from);
    const char key[] = {step.key, 0};
    wide.KeyDown(key, 1);
    EXPECT_EQ(wide.Value(), step.to) << step.from << " key " << int(step.key);
  }
}

TEST(SliderTest, KeysStepByTheIncrementAPageAndToTheEnds) {
  // The panel's slider: 5 to 100, a step of one, a page of a tenth of the range.
  const struct {
    int32 from;
    char key;
    int32 to;
  } steps[] = {{20, B_RIGHT_ARROW, 21}, {20, B_UP_ARROW, 21},   {20, B_LEFT_ARROW, 19}, {20, B_DOWN_ARROW, 19},
               {20, B_PAGE_UP, 30},     {20, B_PAGE_DOWN, 10},  {8, B_PAGE_DOWN, 5},    {95, B_PAGE_UP, 100},
               {20, B_HOME, 5},         {20, B_END, 100},       {20, 'x', 20},          {500, B_PAGE_DOWN, 90}};
  BSlider slider(BRect(0, 0, 379, 14), "s", "s", nullptr, 5, 100);
  for (const auto& step : steps) {
    slider.SetValue(step.from);
    const char key[] = {step.key, 0};
    slider.KeyDown(key, 1);
    EXPECT_EQ(slider.Value(), step.to) << step.from << " key " << int(step.key);
  }
  // A page is never less than the key increment, nor than one.
  BSlider narrow(BRect(0, 0, 379, 14), "n", "n", nullptr, 0, 4);
  narrow.SetKeyIncrementValue(3);
  narrow.SetValue(0);
  const char pageUp[] = {B_PAGE_UP, 0};
  narrow.KeyDown(pageUp, 1);
  EXPECT_EQ(narrow.Value(), 3);
  const char pageDown[] = {B_PAGE_DOWN, 0};
  narrow.SetValue(4);
  narrow.KeyDown(pageDown, 1);
  EXPECT_EQ(narrow.Value(), 1);
  narrow.SetKeyIncrementValue(0);
  narrow.KeyDown(pageUp, 1);
  EXPECT_EQ(narrow.Value(), 2);
  narrow.KeyDown(pageDown, 1);
  EXPECT_EQ(narrow.Value(), 1);
  // A page of a range as wide as int32 stays within it.
  BSlider wide(BRect(0, 0, 379, 14), "w", "w", nullptr, INT_MIN, INT_MAX);
  wide.SetValue(INT_MAX - 2);
  wide.KeyDown(pageUp, 1);
  EXPECT_EQ(wide.Value(), INT_MAX);
}

TEST(SliderTest, TheValueFollowsThePointerToWhereItIsLetGo) {
  BSlider slider(BRect(0, 0, 379, 14), "s", "s", nullptr, 5, 100);
  slider.SetValue(20);
  const BRect bar = slider.BarFrame();
  const BPoint left(bar.left, bar.top), middle((bar.left + bar.right) / 2, bar.top), right(bar.right, bar.top);
  slider.MouseDown(middle);
  EXPECT_EQ(slider.Value(), slider.ValueForPoint(middle));
  slider.MouseMoved(left, B_INSIDE_VIEW);
  EXPECT_EQ(slider.Value(), 5);
  // Let go elsewhere with no motion reported on the way: where it was let go counts.
  slider.MouseUp(right);
  EXPECT_EQ(slider.Value(), 100);
  // Once let go, the pointer moves over it without moving the thumb.
  slider.MouseMoved(left, B_INSIDE_VIEW);
  EXPECT_EQ(slider.Value(), 100);
}

TEST(SliderTest, ADisabledSliderTakesNoKeyOrClick) {
  BSlider slider(BRect(0, 0, 379, 14), "s", "s", nullptr, 5, 100);
  slider.SetValue(20);
  slider.SetEnabled(false);
  const BRect bar = slider.BarFrame();
  for (const char key : {B_RIGHT_ARROW, B_PAGE_UP, B_HOME, B_END}) {
    const char bytes[] = {key, 0};
    slider.KeyDown(bytes, 1);
  }
  slider.MouseDown(BPoint(bar.right, bar.top));
  slider.MouseMoved(BPoint(bar.left, bar.top), B_INSIDE_VIEW);
  slider.MouseUp(BPoint(bar.left, bar.top));
  EXPECT_EQ(slider.Value(), 20);
}

// Hash marks closer than a pixel mark every column of the bar, end to end:
// as many as the bar has columns draw what any more do, and a count of
// INT32_MAX draws them once each (not two billion times).
TEST(SliderTest, MoreHashMarksThanTheBarHasColumnsMarkEachColumnOnce) {
  const auto drawn = [](int32 count, BRect frame) {
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 99, 59), B_RGB32, true);
    auto* slider = new BSlider(frame, "s", "s", nullptr, 0, 10);
    bitmap->AddChild(slider);
    slider->SetHashMarks(B_HASH_MARKS_BOTH);
    slider->SetHashMarkCount(count);
    slider->Draw(slider->Bounds());
    const BRect bar = slider->BarFrame();
    return std::pair{std::move(bitmap), bar};
  };
  const auto same = [](const BBitmap& a, const BBitmap& b) {
    return std::memcmp(a.Bits(), b.Bits(), size_t(a.BitsLength())) == 0;
  };
  // A frame inside the bitmap, and one whose bar reaches past its right
  // edge. (Their bars lie on whole columns, so one mark a pixel apart falls
  // on each column exactly.)
  for (const BRect frame : {BRect(10, 0, 69, 59), BRect(40, 0, 199, 59)}) {
    const float columns = drawn(2, frame).second.Width();
    ASSERT_EQ(columns, std::round(columns));
    const auto eachColumn = drawn(int32(columns) + 1, frame);
    EXPECT_FALSE(same(*eachColumn.first, *drawn(2, frame).first)) << "the marks between the ends show";
    for (const int32 count : {int32(columns) + 2, 5000, 1 << 24, INT_MAX}) {
      EXPECT_TRUE(same(*drawn(count, frame).first, *eachColumn.first)) << count << " marks, frame left " << frame.left;
    }
  }
  // A bar a million columns long, of which the bitmap shows the last few:
  // as many marks as it has columns and more draw the same.
  const BRect far(-1e6f, 0, 30, 59);
  const auto everyColumn = drawn(1 << 24, far);
  EXPECT_FALSE(same(*everyColumn.first, *drawn(2, far).first));
  EXPECT_TRUE(same(*drawn(INT_MAX, far).first, *everyColumn.first));
}

// Limits, frames, increments, hash mark counts, values, points and keys of
// every kind: after any input the value lies within the limits (the lower
// one, where they are reversed), and neither that nor drawing overflows on
// the way, or takes longer than what shows of it.
TEST(SliderTest, AnyInputLeavesTheValueWithinTheLimits) {
  const char keys[] = {B_LEFT_ARROW, B_RIGHT_ARROW, B_UP_ARROW, B_DOWN_ARROW, B_PAGE_UP, B_PAGE_DOWN, B_HOME, B_END};
  testing_support::AnyCoordinate any(4);
  for (int round = 0; round < 3000; ++round) {
    BBitmap bitmap(BRect(0, 0, 63, 31), B_RGB32, true);
    const int32 minimum = round % 4 == 0 ? INT_MIN : round % 4 == 1 ? 5 : any.Int32();
    const int32 maximum = round % 3 == 0 ? INT_MAX : round % 3 == 1 ? 100 : any.Int32();
    const BRect frame = round % 2 == 0 ? BRect(any(), any(), any(), any()) : BRect(0, 0, 63, 31);
    auto* slider = new BSlider(frame, "s", "s", nullptr, minimum, maximum);
    bitmap.AddChild(slider);
    slider->SetKeyIncrementValue(round % 5 == 0 ? any.Int32() : 1);
    slider->SetHashMarks(B_HASH_MARKS_BOTH);
    slider->SetHashMarkCount(round % 7 == 0 ? INT_MAX : round % 7 == 1 ? any.Int32() : 11);
    slider->SetValue(any.Int32());
    // Keys and points each meet both kinds of frame.
    if (round / 2 % 2 == 0) {
      const char key[] = {keys[size_t(round / 4) % std::size(keys)], 0};
      slider->KeyDown(key, 1);
    } else {
      slider->MouseDown(BPoint(any(), any()));
    }
    const int32 value = slider->Value();
    ASSERT_GE(value, minimum) << "round " << round;
    ASSERT_LE(value, std::max(minimum, maximum)) << "round " << round;
    slider->Draw(slider->Bounds());
  }
}

}  // namespace
