// An off-screen image in one colour space, which views can be attached to
// and draw into. Rows are padded to a multiple of 4 bytes. Deleting a bitmap
// deletes the views attached to it.
#pragma once

#include "DrawingTarget.h"
#include "GraphicsDefs.h"
#include "Locker.h"
#include "PixelBuffer.h"
#include "Rect.h"

class BView;

class BBitmap : private DrawingTarget {
 public:
  // Bounds that give no pixels, that are not finite or whose size overflows,
  // and colour spaces the layer does not draw in, leave the bitmap without
  // pixels: InitCheck reports why, Bits is null and drawing does nothing.
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
  virtual ~BBitmap();

  [[nodiscard]] status_t InitCheck() const { return fStatus; }
  [[nodiscard]] bool IsValid() const { return fStatus == 0; }
  [[nodiscard]] void* Bits() const { return fPixels.View().bits; }
  [[nodiscard]] int32 BitsLength() const { return int32(fPixels.Length()); }
  [[nodiscard]] int32 BytesPerRow() const { return fPixels.View().bytesPerRow; }
  [[nodiscard]] BRect Bounds() const { return fBounds; }
  [[nodiscard]] color_space ColorSpace() const { return fSpace; }

  // A recursive lock owned by the calling thread.
  bool Lock();
  void Unlock();
  [[nodiscard]] bool IsLocked() const;

  void AddChild(BView* view);
  bool RemoveChild(BView* view);
  [[nodiscard]] int32 CountChildren() const;
  [[nodiscard]] BView* ChildAt(int32 index) const;
  [[nodiscard]] BView* FindView(const char* name) const;

  // The pixels, for the drawing code.
  [[nodiscard]] const render::Surface& Pixels() const { return fPixels.View(); }

 private:
  [[nodiscard]] const render::Surface& TargetSurface() const override { return fPixels.View(); }

  BRect fBounds;
  color_space fSpace;
  status_t fStatus;
  render::PixelBuffer fPixels;
  BView* fTopView = nullptr;  // holds the attached views; covers the bounds
  BLocker fLock;
};
