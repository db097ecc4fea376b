// module_start_saving when the animator cannot be allocated: nothing runs,
// the view is left as it was and the snapshot is released (a leak of it
// fails this program under the leak checker of the AddressSanitizer build).
#include "ModuleState.h"
#include "ScreenSaverModule.h"

#include "SaverFixture.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Whether the next nothrow allocation of an animator fails.
bool gRefuseAnimator = false;

}  // namespace

// Otherwise the ordinary allocation, so that delete matches it.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (gRefuseAnimator && size == sizeof(TAnimator)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

class ModuleAllocationTest : public SaverFixture {};

TEST_F(ModuleAllocationTest, NoAnimatorMeansNoPeriodAndTheSnapshotReleased) {
  MakeScene(320, 240);
  fView->SetHighColor(255, 255, 255);
  fView->FillRect(fView->Bounds());
  gRefuseAnimator = true;
  module_start_saving(fView);
  gRefuseAnimator = false;
  EXPECT_EQ(gAnimator, nullptr);
  EXPECT_EQ(ViewPixel(160, 120), 0xffffffffu) << "the view stays as the host gave it";
  module_stop_saving();  // does nothing
  EXPECT_EQ(gAnimator, nullptr);

  module_start_saving(fView);  // and the next period starts as usual
  EXPECT_NE(gAnimator, nullptr);
  module_stop_saving();
}

}  // namespace
