// The slider's arithmetic at the ends of int32: a value or limits that far
// out still put the thumb at the right end, and stepping never overflows.
#include "Slider.h"

#include "InterfaceDefs.h"

#include <gtest/gtest.h>

#include <climits>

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

}  // namespace
