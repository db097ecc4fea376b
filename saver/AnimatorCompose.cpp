// The picture the aperture shows: the square of the snapshot under it, with
// everything outside the inscribed disc set to the background.
#include "Animator.h"

#include "ApertureMask.h"

void TAnimator::ComposeAperture(BRect aperture) {
  fMaskBitmap->Lock();
  fDrawBitmap->Lock();

  BRect destination = aperture;
  destination.OffsetTo(0, 0);
  // Synchronous: the snapshot's pixels are in place when it returns.
  fDrawView->DrawBitmap(fScreenBitmap, aperture, destination);

  ApplyApertureMask(static_cast<uint8*>(fDrawBitmap->Bits()), static_cast<const uint8*>(fMaskBitmap->Bits()),
                    size_t(fDrawBitmap->BitsLength()), fDrawBitmap->BytesPerRow(), fDrawBitmap->ColorSpace(),
                    fBackgroundIndex);

  fMaskBitmap->Unlock();
  fDrawBitmap->Unlock();
}
