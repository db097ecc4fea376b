// The saver tests' fixture: a SaverScene, and access to the animator's fields.
#pragma once

#include "Animator.h"
#include "SaverScene.h"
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
  // The scene of SaverScene: the screen's pixel at (x, y) is (x, y, 200).
  void MakeScene(int32 width, int32 height, color_space space = B_RGB32) {
    Teardown();
    fScene = std::make_unique<SaverScene>(width, height, space);
    ASSERT_EQ(fScene->display->InitCheck(), 0);
    fDisplay = fScene->display;
    fWindow = fScene->window;
    fView = fScene->view;
  }

  BBitmap* Snapshot() { return fScene->Snapshot(); }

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
    fScene.reset();
    fDisplay.reset();
    fWindow = nullptr;
    fView = nullptr;
    display::Install(nullptr);
  }
  void TearDown() override { Teardown(); }

  std::unique_ptr<SaverScene> fScene;
  std::shared_ptr<display::HeadlessDisplay> fDisplay;
  BWindow* fWindow = nullptr;
  BView* fView = nullptr;
};
