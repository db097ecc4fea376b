#include "Display.h"

#include "HeadlessDisplay.h"

#include <mutex>

namespace display {
namespace {

std::mutex gLock;
std::shared_ptr<Display> gCurrent;

}  // namespace

void Install(std::shared_ptr<Display> display) {
  std::lock_guard guard(gLock);
  gCurrent = std::move(display);
}

std::shared_ptr<Display> Current() {
  std::lock_guard guard(gLock);
  if (!gCurrent) gCurrent = std::make_shared<HeadlessDisplay>(1024, 768, B_RGB32);
  return gCurrent;
}

}  // namespace display
