// The animation of one saving period.
//
// module_start_saving builds a TAnimator with the host's view, a snapshot of
// the main screen (which the animator then owns) and the radius, and calls
// Start; module_stop_saving calls Stop and deletes it. Start spawns the
// animation thread suspended, creates the termination semaphore and only
// then resumes the thread, so every field the thread reads is set before it
// runs. The thread runs the scene set-up, then waits 4000 microseconds on the
// semaphore before every frame: a time-out means a frame is due, anything
// else (the count Stop releases, or a deleted semaphore) ends the thread.
//
// The thread holds the host view's window lock during the scene set-up and
// each frame, never during the wait; inside a frame the lock order is the
// window, the mask bitmap, the draw bitmap. Whoever calls Stop must not hold
// that window's lock.
#pragma once

#include "Bitmap.h"
#include "OS.h"
#include "Point.h"
#include "Rect.h"
#include "View.h"

class TAnimator {
 public:
  // What the view shows outside the aperture, and the mask outside the disc.
  static constexpr rgb_color kBackground = {0, 0, 0, 0};

  TAnimator(BView* view, BBitmap* screenBitmap, double size);
  ~TAnimator();
  TAnimator(const TAnimator&) = delete;
  TAnimator& operator=(const TAnimator&) = delete;

  status_t Start();
  int32 Stop();

  static int32 ThreadEntry(void* data);
  int32 Animate();

  // Working values of the animation thread, kept on its stack: the view's
  // right and bottom limits read at the scene set-up, and the aperture
  // rectangle of the last frame step.
  struct ThreadState {
    float right = 0.0f;
    float bottom = 0.0f;
    BRect previous = BRect(0, 0, -1, -1);
    bool sceneReady = false;  // the scene set-up had the window's lock
    bool holdX = false;       // the view is too narrow for the aperture to travel
    bool holdY = false;       // the view is too low for it
  };
  void SetUpScene(ThreadState& state);
  void StepFrame(ThreadState& state);

  int32 Random();
  void JitterVelocity();
  void ComposeAperture(BRect aperture);

 private:
  friend struct TAnimatorProbe;  // the tests' window into the fields

  // Whether the scratch bitmaps could be made for the radius.
  [[nodiscard]] bool HasAperture() const;
  [[nodiscard]] float Jitter() { return float(Random() % 3 - 1); }
  // The axis test of the frame step: a bounce with the jitter that follows.
  void Bounce(float& position, float& velocity, float limit);

  thread_id fThread = -1;
  sem_id fTermSem = -1;
  BView* fView;
  BBitmap* fScreenBitmap;
  BBitmap* fMaskBitmap = nullptr;
  BBitmap* fDrawBitmap = nullptr;
  BView* fMaskView = nullptr;
  BView* fDrawView = nullptr;
  BPoint fPosition;
  BPoint fVelocity;
  uint8 fBackgroundIndex = 0;
  bool fFirstFrame = true;
  float fSize;
};
