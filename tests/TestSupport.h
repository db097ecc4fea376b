// Helpers shared by the test programs: a headless display per test, and
// reading pixels back.
#pragma once

#include "Bitmap.h"
#include "HeadlessDisplay.h"
#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace testing_support {

// The stored value of the pixel at (x, y), in the low bytes.
inline uint32 PixelAt(const render::Surface& surface, int32 x, int32 y) {
  const int32 bytes = bytes_per_pixel(surface.space);
  uint32 value = 0;
  std::memcpy(&value, surface.Row(y) + size_t(x) * size_t(bytes), size_t(bytes));
  return value;
}

inline uint32 PixelAt(const BBitmap& bitmap, int32 x, int32 y) { return PixelAt(bitmap.Pixels(), x, y); }

// Installs a fresh headless display for the test's life.
class HeadlessFixture : public ::testing::Test {
 protected:
  void InstallScreen(int32 width, int32 height, color_space space) {
    fDisplay = std::make_shared<display::HeadlessDisplay>(width, height, space);
    ASSERT_EQ(fDisplay->InitCheck(), 0);
    display::Install(fDisplay);
  }
  void SetUp() override { InstallScreen(640, 480, B_RGB32); }
  void TearDown() override { display::Install(nullptr); }

  std::shared_ptr<display::HeadlessDisplay> fDisplay;
};

inline const color_space kDrawnSpaces[] = {B_CMAP8, B_RGB15, B_RGB16, B_RGB32};

}  // namespace testing_support
