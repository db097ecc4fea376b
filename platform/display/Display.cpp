/*
 * Keeps the process's current display and each display's last capture failure, each behind its own
 * mutex.
 */
#include "Display.h"

#include "HeadlessDisplay.h"

namespace display {
namespace {

std::mutex gLock;
std::shared_ptr<Display> gCurrent;

}  // namespace

std::string Display::TakeCaptureProblem() {
  std::lock_guard guard(fProblemLock);
  std::string problem;
  // The swap also empties the stored text, so a failure is reported once.
  problem.swap(fCaptureProblem);
  return problem;
}

void Display::NoteCaptureProblem(const std::string& problem) {
  std::lock_guard guard(fProblemLock);
  fCaptureProblem = problem;
}

void Install(std::shared_ptr<Display> display) {
  std::lock_guard guard(gLock);
  gCurrent = std::move(display);
}

std::shared_ptr<Display> Current() {
  std::lock_guard guard(gLock);
  // Created under the lock, so simultaneous first callers share one display.
  if (!gCurrent) gCurrent = std::make_shared<HeadlessDisplay>(1024, 768, B_RGB32);
  return gCurrent;
}

}  // namespace display
