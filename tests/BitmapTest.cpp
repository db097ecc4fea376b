/*
 * Checks a bitmap's memory layout, its refusal of bounds it cannot hold, and its ownership of
 * views. A refused bitmap has no bits but must still take a child, lock and accept drawing calls.
 * Views added to a bitmap are deleted with it, at every depth, unless they were removed first.
 */
#include "Bitmap.h"

#include "Errors.h"
#include "TestSupport.h"
#include "View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(BitmapTest, RowsArePaddedToFourBytes) {
  struct Case {
    color_space space;
    float right;
    int32 bytesPerRow;
  };
  // Bounds include their right edge, so a right of 2 is three pixels: 3 bytes in B_CMAP8 pad to 4,
  // and 6 in B_RGB15 to 8. Five B_RGB24 pixels are 15 bytes, padded to 16.
  for (const Case& c : {Case{B_CMAP8, 2, 4}, Case{B_CMAP8, 3, 4}, Case{B_CMAP8, 4, 8}, Case{B_RGB15, 2, 8},
                        Case{B_RGB16, 1, 4}, Case{B_RGB24, 4, 16}, Case{B_RGB32, 2, 12}}) {
    BBitmap bitmap(BRect(0, 0, c.right, 9), c.space);
    ASSERT_EQ(bitmap.InitCheck(), B_OK);
    EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow) << c.space << " " << c.right;
    EXPECT_EQ(bitmap.BitsLength(), c.bytesPerRow * 10);
    EXPECT_NE(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.ColorSpace(), c.space);
  }
}

TEST(BitmapTest, BoundsWithoutPixelsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The last case would need only 40001 * 4 = 160004 bytes, so it is the width that is refused
  // there, not the memory.
  for (const BRect& bounds : {BRect(0, 0, -1, -1), BRect(0, 0, 10, -1), BRect(0, 0, nan, 10),
                              BRect(0, 0, inf, 10), BRect(-inf, 0, 10, 10), BRect(0, 0, 1e9f, 1e9f),
                              BRect(0, 0, 70000, 70000), BRect(0, 0, 40000, 0)}) {
    BBitmap bitmap(bounds, B_RGB32, true);
    EXPECT_NE(bitmap.InitCheck(), B_OK) << bounds.right << " x " << bounds.bottom;
    EXPECT_EQ(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.BitsLength(), 0);
    // Drawing into it does nothing, and does not fault.
    auto* view = new BView(bounds, "view", 0, 0);
    bitmap.AddChild(view);
    ASSERT_TRUE(bitmap.Lock());
    view->FillRect(bounds);
    view->FillEllipse(bounds);
    view->Sync();
    bitmap.Unlock();
  }
  BBitmap unsupported(BRect(0, 0, 9, 9), B_GRAY1);
  EXPECT_EQ(unsupported.InitCheck(), B_BAD_VALUE);
}

// Counts its own deletion through a pointer, so the counter must outlive the view.
class CountedView : public BView {
 public:
  explicit CountedView(int* deleted) : BView(BRect(0, 0, 9, 9), "counted", 0, 0), fDeleted(deleted) {}
  ~CountedView() override { ++*fDeleted; }

 private:
  int* fDeleted;
};

TEST(BitmapTest, DeletingBitmapDeletesItsViews) {
  int deleted = 0;
  {
    auto* bitmap = new BBitmap(BRect(0, 0, 9, 9), B_RGB32, true);
    auto* first = new CountedView(&deleted);
    bitmap->AddChild(first);
    // A grandchild: it is missing from CountChildren, which gives 2, but is among the three
    // deletions.
    first->AddChild(new CountedView(&deleted));
    bitmap->AddChild(new CountedView(&deleted));
    EXPECT_EQ(bitmap->CountChildren(), 2);
    EXPECT_EQ(bitmap->ChildAt(0), first);
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_EQ(first->Window(), nullptr);
    delete bitmap;
  }
  EXPECT_EQ(deleted, 3);
}

TEST(BitmapTest, RemovedChildIsNotDeleted) {
  int deleted = 0;
  auto* view = new CountedView(&deleted);
  {
    BBitmap bitmap(BRect(0, 0, 9, 9), B_CMAP8, true);
    bitmap.AddChild(view);
    EXPECT_TRUE(bitmap.RemoveChild(view));
    EXPECT_EQ(bitmap.CountChildren(), 0);
  }
  // The bitmap is gone by now; a removed view belongs to the caller again.
  EXPECT_EQ(deleted, 0);
  delete view;
  EXPECT_EQ(deleted, 1);
}

}  // namespace
