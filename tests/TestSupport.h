// Helpers shared by the test programs: a headless display per test, and
// reading pixels back.
#pragma once

#include "Bitmap.h"
#include "HeadlessDisplay.h"
#include "OS.h"
#include "PixelFormat.h"
#include "Window.h"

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

// Waits until a looper's thread (a window's) has handled everything handed
// to it before (injected input, posted tasks): a task of its own, run after
// them. False when that took more than five seconds, or the looper is quitting.
inline bool Drain(BLooper& looper) {
  const sem_id done = create_sem(0, "drained");
  const bool posted = looper.PostTask([done] { release_sem(done); });
  const bool drained = posted && acquire_sem_etc(done, 1, B_TIMEOUT, 5000000) == B_OK;
  if (drained) delete_sem(done);  // else the task may still come, and must find it
  return drained;
}

}  // namespace testing_support
