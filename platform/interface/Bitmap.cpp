#include "Bitmap.h"

#include "Errors.h"
#include "View.h"

#include <cmath>

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous)
    : fBounds(bounds), fSpace(space) {
  const bool finite = std::isfinite(bounds.left) && std::isfinite(bounds.top) && std::isfinite(bounds.right) &&
                      std::isfinite(bounds.bottom);
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(bounds);
  if (!finite || box.IsEmpty()) {
    fStatus = B_BAD_VALUE;
  } else if (const double limit = render::HalfOpenBox::kLimit;
             std::fabs(bounds.left) >= limit || std::fabs(bounds.top) >= limit || std::fabs(bounds.right) >= limit ||
             std::fabs(bounds.bottom) >= limit) {
    fStatus = B_BAD_VALUE;
  } else {
    fStatus = fPixels.Allocate(box.Width(), box.Height(), space);
  }
  // Views are owned, and deleted with the bitmap, even when it has no pixels.
  if (acceptsViews) {
    const BRect own = fStatus == B_OK ? BRect(0, 0, float(box.Width() - 1), float(box.Height() - 1)) : BRect();
    fTopView = new BView(own, "bitmap view", B_FOLLOW_ALL, 0);
    fTopView->SetViewColor(B_TRANSPARENT_COLOR);
    fTopView->AttachTo(this, true);
  }
}

BBitmap::~BBitmap() { delete fTopView; }

bool BBitmap::Lock() { return fLock.Lock(); }
void BBitmap::Unlock() { fLock.Unlock(); }
bool BBitmap::IsLocked() const { return fLock.IsLocked(); }

void BBitmap::AddChild(BView* view) {
  if (fTopView != nullptr) fTopView->AddChild(view);
}

bool BBitmap::RemoveChild(BView* view) { return fTopView != nullptr && fTopView->RemoveChild(view); }
int32 BBitmap::CountChildren() const { return fTopView != nullptr ? fTopView->CountChildren() : 0; }
BView* BBitmap::ChildAt(int32 index) const { return fTopView != nullptr ? fTopView->ChildAt(index) : nullptr; }
BView* BBitmap::FindView(const char* name) const { return fTopView != nullptr ? fTopView->FindView(name) : nullptr; }
