// The scene set-up and the frame step of the animation thread, and the motion
// of the aperture: it moves by its velocity, bounces off the view's edges
// with a random jitter of the velocity, and never goes faster than 3 pixels
// per axis per frame. Every random number comes from Random.
#include "Animator.h"

#include "Region.h"
#include "Truncation.h"
#include "Window.h"

#include <cmath>

namespace {

// A start coordinate inside the band where the aperture does not bounce.
// Too small a view has no such band: the aperture then holds the middle.
float StartCoordinate(TAnimator& animator, float limit, float size, bool& hold) {
  const int32 range = TruncateToInt32(limit - size * 2.0f);
  hold = range < 1;
  if (hold) return float(TruncateToInt32((limit + 1.0f) / 2.0f));
  return float(animator.Random() % range + TruncateToInt32(size));
}

}  // namespace

void TAnimator::JitterVelocity() {
  fVelocity.x = fVelocity.x + Jitter();
  fVelocity.y = fVelocity.y + Jitter();
  while (TruncateToInt32(fVelocity.x) == 0) fVelocity.x = Jitter();
  while (TruncateToInt32(fVelocity.y) == 0) fVelocity.y = Jitter();
}

void TAnimator::SetUpScene(ThreadState& state) {
  state.previous = BRect(0, 0, -1, -1);
  BWindow* window = fView->Window();
  if (window == nullptr) return;
  window->Show();
  if (!window->Lock()) return;
  state.sceneReady = true;

  fView->SetPenSize(1.0f);
  fView->SetHighColor(TAnimator::kBackground);
  fView->FillRect(fView->Bounds(), B_SOLID_HIGH);
  fView->SetLowColor(TAnimator::kBackground);

  const BRect bounds = fView->Bounds();
  state.bottom = bounds.bottom;
  state.right = bounds.right;

  // Without scratch bitmaps there is no aperture: the view stays black.
  if (HasAperture()) {
    const float y = StartCoordinate(*this, state.bottom, fSize, state.holdY);
    const float x = StartCoordinate(*this, state.right, fSize, state.holdX);
    fPosition = BPoint(x, y);
    fVelocity.y = Jitter();
    fVelocity.x = Jitter();
    JitterVelocity();
  }
  window->Unlock();
}

void TAnimator::Bounce(float& position, float& velocity, float limit) {
  if (!(position < fSize || position > limit - fSize - 1.0f)) return;
  velocity = -velocity;
  position = position + velocity * 2.0f;
  velocity = velocity + Jitter();
  while (TruncateToInt32(velocity) == 0) velocity = Jitter();
}

void TAnimator::StepFrame(ThreadState& state) {
  if (!state.sceneReady || !HasAperture()) return;
  BWindow* window = fView->Window();
  // A window that is gone gives no lock: this frame draws nothing.
  if (window == nullptr || !window->Lock()) return;

  const BPoint held = fPosition;
  fPosition += fVelocity;
  if (state.holdX) {
    fPosition.x = held.x;
  } else {
    Bounce(fPosition.x, fVelocity.x, state.right);
  }
  if (state.holdY) {
    fPosition.y = held.y;
  } else {
    Bounce(fPosition.y, fVelocity.y, state.bottom);
  }

  for (float* v : {&fVelocity.x, &fVelocity.y}) {
    if (TruncateToInt32(*v) < -3) {
      *v = -3.0f;
    } else if (TruncateToInt32(*v) > 3) {
      *v = 3.0f;
    }
  }

  // What the last square covered and this one does not.
  BRegion erase;
  erase.MakeEmpty();
  erase.Include(state.previous);
  const BRect aperture(fPosition.x - fSize, fPosition.y - fSize, fPosition.x + fSize + -1.0f,
                       fPosition.y + fSize + -1.0f);
  state.previous = aperture;
  erase.Exclude(aperture);

  for (int32 i = 0; i < erase.CountRects(); ++i) fView->FillRect(erase.RectAt(i), B_SOLID_HIGH);

  if (fFirstFrame) {
    fFirstFrame = false;
  } else {
    ComposeAperture(aperture);
    fView->DrawBitmapAsync(fDrawBitmap, aperture);
  }
  fView->Sync();
  window->Unlock();
}
