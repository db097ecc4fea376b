// A headless screen with a window and a host view covering it, as the host
// sets them up for a saving period; and access to the animator's fields.
#pragma once

#include "Animator.h"
#include "HeadlessDisplay.h"
#include "Screen.h"
#include "TestSupport.h"
#include "Window.h"

#include <gtest/gtest.h>

#include <memory>

struct TAnimatorProbe {
  static BPoint& Position(TAnimator& a) { return a.fPosition; }
  static BPoint& Velocity(TAnimator& a) { return a.fVelocity; }
  static bool& FirstFrame(TAnimator& a) { return a.fFirstFrame; }
  static float Size(TAnimator& a) { return a.fSize; }
  static BBitmap* Mask(TAnimator& a) { return a.fMaskBitmap; }
  static BBitmap* Draw(TAnimator& a) { return a.fDrawBitmap; }
  static BBitmap* Screen(TAnimator& a) { return a.fScreenBitmap; }
  static BView* MaskView(TAnimator& a) { return a.fMaskView; }
  static BView* DrawView(TAnimator& a) { return a.fDrawView; }
  static uint8 BackgroundIndex(TAnimator& a) { return a.fBackgroundIndex; }
  static sem_id TermSem(TAnimator& a) { return a.fTermSem; }
  static thread_id Thread(TAnimator& a) { return a.fThread; }
};

class SaverFixture : public ::testing::Test {
 protected:
  // A screen whose pixel at (x, y) has the colour (x, y, 200), so that any
  // pixel shows where on the screen it came from.
  void MakeScene(int32 width, int32 height, color_space space = B_RGB32) {
    Teardown();
    fDisplay = std::make_shared<display::HeadlessDisplay>(width, height, space);
    ASSERT_EQ(fDisplay->InitCheck(), 0);
    render::PixelBuffer picture;
    ASSERT_EQ(picture.Allocate(width, height, B_RGB32), 0);
    for (int32 y = 0; y < height; ++y)
      for (int32 x = 0; x < width; ++x)
        reinterpret_cast<uint32*>(picture.View().Row(y))[x] = 0xff000000u | uint32(x & 255) << 16 | uint32(y & 255) << 8 | 200;
    render::CopyPixels(fDisplay->Screen(), picture.View().Box(), picture.View().Box(), picture.View(),
                       picture.View().Box());
    display::Install(fDisplay);
    fWindow = new BWindow(BRect(0, 0, float(width - 1), float(height - 1)), "saver test");
    fView = new BView(fWindow->Bounds(), "host view", B_FOLLOW_ALL, B_WILL_DRAW);
    fView->SetViewColor(0, 0, 0, 0);
    fWindow->AddChild(fView);
  }

  // A snapshot of the screen, as module_start_saving takes it.
  BBitmap* Snapshot() {
    BScreen screen;
    auto* snapshot = new BBitmap(screen.Frame(), screen.ColorSpace(), true);
    _get_screen_bitmap_(snapshot, screen.Frame(), true);
    return snapshot;
  }

  // Waits until the window's thread has run what was posted to it so far
  // (the first update after Show).
  void DrainWindow() {
    const sem_id done = create_sem(0, "drained");
    if (fWindow->PostTask([done] { release_sem(done); })) acquire_sem_etc(done, 1, B_TIMEOUT, 10000000);
    delete_sem(done);
  }

  // Read under the window's lock: the window's own thread may be drawing.
  uint32 ViewPixel(int32 x, int32 y) {
    const bool locked = fWindow->Lock();
    const uint32 pixel = testing_support::PixelAt(fWindow->BackingStore(), x, y);
    if (locked) fWindow->Unlock();
    return pixel;
  }
  uint32 ScreenPixel(int32 x, int32 y) { return testing_support::PixelAt(fDisplay->Screen(), x, y); }

  void Teardown() {
    if (fWindow != nullptr) {
      fWindow->Quit();
      delete fWindow;
      fWindow = nullptr;
    }
    display::Install(nullptr);
  }
  void TearDown() override { Teardown(); }

  std::shared_ptr<display::HeadlessDisplay> fDisplay;
  BWindow* fWindow = nullptr;
  BView* fView = nullptr;
};
