/*
 * Builds the aperture's scratch bitmaps and runs the thread that animates it. The constructor
 * paints the mask once, background outside the disc and transparent inside, and ComposeAperture
 * later only reads it. The thread works on the animator's own fields, so the order is construct,
 * Start, Stop, delete.
 */
#include "Animator.h"

#include "Assert.h"
#include "Screen.h"
#include "View.h"
#include "Window.h"

#include <cstdlib>

TAnimator::TAnimator(BView* view, BBitmap* screenBitmap, double size)
    : fView(view), fScreenBitmap(screenBitmap), fSize(float(size)) {
  // The aperture square, 2 r pixels a side for an integral radius.
  const float last = fSize * 2.0f + -1.0f;
  const BRect square(0, 0, last, last);
  const color_space space = fScreenBitmap->ColorSpace();

  fMaskBitmap = new BBitmap(square, space, true, false);
  fDrawBitmap = new BBitmap(square, space, true, false);
  fMaskView = new BView(square, "mask view", 0, 0);
  fDrawView = new BView(square, "draw view", 0, 0);
  fMaskBitmap->AddChild(fMaskView);
  fDrawBitmap->AddChild(fDrawView);

  fMaskBitmap->Lock();
  fMaskView->SetHighColor(kBackground);
  fMaskView->SetLowColor(kBackground);
  // The whole square first, then the disc over it; the other way round the background would cover
  // the disc.
  fMaskView->FillRect(fMaskView->Bounds(), B_SOLID_HIGH);
  fMaskView->SetHighColor(B_TRANSPARENT_32_BIT);
  fMaskView->FillEllipse(fMaskView->Bounds(), B_SOLID_HIGH);
  // Waits until the drawing has reached the bitmap, since the mask is later read straight from its
  // bits.
  fMaskView->Sync();
  fMaskBitmap->Unlock();

  {
    BScreen screen(B_MAIN_SCREEN_ID);
    fBackgroundIndex = screen.IndexForColor(kBackground.red, kBackground.green, kBackground.blue, kBackground.alpha);
  }
  fFirstFrame = true;
}

// Does not end the thread, whose frames use these bitmaps: after a Start, Stop must have returned
// first.
TAnimator::~TAnimator() {
  // Each bitmap takes its view with it.
  delete fMaskBitmap;
  delete fDrawBitmap;
  delete fScreenBitmap;
}

status_t TAnimator::Start() {
  fThread = spawn_thread(ThreadEntry, "Zulp animator", B_NORMAL_PRIORITY, this);
  fTermSem = create_sem(0, "termination");
  return resume_thread(fThread);
}

int32 TAnimator::Stop() {
  // The thread takes the window's lock for every frame: a caller holding it would wait for ever.
  ZULP_ASSERT(fView->Window() == nullptr || !fView->Window()->IsLocked());
  // The wait in Animate now succeeds instead of timing out, which ends its loop.
  release_sem(fTermSem);
  status_t exitValue = 0;
  wait_for_thread(fThread, &exitValue);
  delete_sem(fTermSem);
  return exitValue;
}

int32 TAnimator::ThreadEntry(void* data) { return static_cast<TAnimator*>(data)->Animate(); }

int32 TAnimator::Animate() {
  ThreadState state;
  SetUpScene(state);
  while (acquire_sem_etc(fTermSem, 1, B_TIMEOUT, 4000) == B_TIMED_OUT) StepFrame(state);
  return 0;
}

bool TAnimator::HasAperture() const {
  return fMaskBitmap->InitCheck() == B_OK && fDrawBitmap->InitCheck() == B_OK;
}

int32 TAnimator::Random() { return rand(); }
