// The --fps line: drawn over what a window presents, never into the
// backing store, and taken away again when it goes; and what it wraps is
// presented at that window's own pace.
#include "FrameRateOverlay.h"

#include "HeadlessDisplay.h"
#include "OS.h"
#include "PacedDisplay.h"
#include "Painter.h"
#include "PixelFormat.h"
#include "Region.h"
#include "TestSupport.h"
#include "View.h"
#include "Window.h"

#include <gtest/gtest.h>

namespace {

using testing_support::PixelAt;

TEST(FrameRateOverlayTest, TheLineIsOnWhatIsPresentedOnlyAndGoesAgain) {
  for (const color_space space : testing_support::kDrawnSpaces) {
    display::HeadlessDisplay screen(320, 200, space);
    auto inner = screen.OpenWindow(BRect(0, 0, 199, 99), "w");
    auto* shown = dynamic_cast<display::HeadlessWindow*>(inner.get());
    ASSERT_NE(shown, nullptr);
    host::FrameRateOverlay overlay(std::move(inner));

    render::PixelBuffer backing;
    ASSERT_EQ(backing.Allocate(200, 100, space), 0);
    const uint32 grey = render::PackColor(space, make_color(90, 90, 90));
    render::FillBox(backing.View(), backing.View().Box(), backing.View().Box(), {grey, 0, B_SOLID_HIGH});
    // The lower-left corner as presented: how many of its pixels differ from the backing store.
    auto marked = [&] {
      int count = 0;
      for (int32 y = 80; y < 100; ++y)
        for (int32 x = 0; x < 120; ++x) count += PixelAt(shown->Presented(), x, y) != PixelAt(backing.View(), x, y);
      return count;
    };

    overlay.SetText("215.0 fps, 6% CPU");
    overlay.Present(backing.View(), BRegion(BRect(0, 0, 9, 9)).Boxes());
    EXPECT_GT(marked(), 50) << "space " << space << ": the line is shown";
    for (int32 y = 0; y < 100; ++y)
      for (int32 x = 0; x < 200; ++x) ASSERT_EQ(PixelAt(backing.View(), x, y), grey) << "the backing store is untouched";

    overlay.SetText("");
    overlay.Present(backing.View(), BRegion(BRect(0, 0, 9, 9)).Boxes());
    EXPECT_EQ(marked(), 0) << "space " << space << ": what the line covered comes back";
  }
}

TEST(FrameRateOverlayTest, APacedDisplayThroughTheLinePresentsAtItsOwnInterval) {
  auto paced = std::make_shared<PacedDisplay>();
  display::Install(paced);
  auto overlay = std::make_unique<host::FrameRateOverlay>(paced->OpenWindow(BRect(0, 0, 63, 47), "w"));
  overlay->SetText("60.0 fps, 3% CPU");
  PacedDisplay::Window& shown = *paced->last;
  {
    BWindow window(BRect(0, 0, 63, 47), "w", std::move(overlay));
    auto* view = new BView(window.Bounds(), "v", B_FOLLOW_ALL, 0);
    window.AddChild(view);
    window.Show();
    snooze(100000);
    const int before = shown.Presents();
    // Frames every 4 ms for 300 ms, as the saver draws them: ten intervals of the display's.
    const bigtime_t start = system_time();
    for (int frame = 0; system_time() - start < 300000; ++frame) {
      ASSERT_TRUE(window.Lock());
      view->SetHighColor(uint8(frame), 0, 0);
      view->FillRect(BRect(10, 10, 20, 20));
      view->Sync();
      window.Unlock();
      snooze(4000);
    }
    snooze(100000);
    const int presents = shown.Presents() - before;
    EXPECT_GE(presents, 8);
    EXPECT_LE(presents, 12) << "about one present a 30 ms interval, not one a frame";
    window.Quit();
  }
  display::Install(nullptr);
}

}  // namespace
