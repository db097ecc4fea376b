// The saving side's entry points and the settings block.
#include "Animator.h"
#include "ModuleState.h"
#include "ScreenSaverModule.h"
#include "Screen.h"
#include "SettingsBlock.h"

#include <cstdlib>
#include <new>

namespace {

void EndAnimator() {
  gAnimator->Stop();
  delete gAnimator;
  gAnimator = nullptr;
}

}  // namespace

extern "C" MODULE_EXPORT void module_initialize(void* settings, int32 size) {
  if (settings == nullptr) return;
  if (size != int32(kSettingsBlockSize)) return;  // not ours: neither read nor freed
  gSize = ReadSettingsBlock(settings);
  std::free(settings);
}

extern "C" MODULE_EXPORT void module_cleanup(void** settings, int32* size) {
  void* block = std::malloc(kSettingsBlockSize);
  if (block != nullptr) WriteSettingsBlock(block, gSize);
  // Without memory there is no block to hand out.
  *settings = block;
  *size = block != nullptr ? int32(kSettingsBlockSize) : 0;
}

extern "C" MODULE_EXPORT void module_start_saving(BView* view) {
  if (gAnimator != nullptr) EndAnimator();
  if (gConfigActive == 1) commit_size_slider();

  BRect frame;
  color_space space;
  {
    BScreen screen(B_MAIN_SCREEN_ID);
    frame = screen.Frame();
    space = screen.ColorSpace();
  }

  auto* snapshot = new (std::nothrow) BBitmap(frame, space, true, false);
  if (snapshot == nullptr) return;
  if (snapshot->InitCheck() != B_OK) {  // no pixels is as good as no bitmap
    delete snapshot;
    return;
  }
  _get_screen_bitmap_(snapshot, frame, true);

  gAnimator = new (std::nothrow) TAnimator(view, snapshot, gSize);
  if (gAnimator == nullptr) {
    delete snapshot;
    return;
  }
  gAnimator->Start();
}

extern "C" MODULE_EXPORT void module_stop_saving() {
  if (gAnimator == nullptr) return;
  EndAnimator();
}
