// The saving side's entry points and the settings block.
#include "Animator.h"
#include "ModuleState.h"
#include "ScreenSaverModule.h"
#include "Screen.h"

#include <bit>
#include <cstdlib>
#include <new>

#define MODULE_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int32 kBlockSize = 8;

// The block is the double's 8 bytes, least significant first, on every host.
double ReadBlock(const void* block) {
  const auto* bytes = static_cast<const uint8*>(block);
  uint64 bits = 0;
  for (int i = kBlockSize - 1; i >= 0; --i) bits = bits << 8 | bytes[i];
  return std::bit_cast<double>(bits);
}

void WriteBlock(void* block, double value) {
  auto* bytes = static_cast<uint8*>(block);
  uint64 bits = std::bit_cast<uint64>(value);
  for (int i = 0; i < kBlockSize; ++i, bits >>= 8) bytes[i] = uint8(bits);
}

void EndAnimator() {
  gAnimator->Stop();
  delete gAnimator;
  gAnimator = nullptr;
}

}  // namespace

extern "C" MODULE_EXPORT void module_initialize(void* settings, int32 size) {
  if (settings == nullptr) return;
  if (size != kBlockSize) return;  // not ours: neither read nor freed
  gSize = ReadBlock(settings);
  std::free(settings);
}

extern "C" MODULE_EXPORT void module_cleanup(void** settings, int32* size) {
  void* block = std::malloc(kBlockSize);
  if (block != nullptr) WriteBlock(block, gSize);
  // Without memory there is no block to hand out.
  *settings = block;
  *size = block != nullptr ? kBlockSize : 0;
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
