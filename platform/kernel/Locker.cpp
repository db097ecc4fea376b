/*
 * Keeps owner and depth under fMutex, which is held only briefly, not for as long as the lock is
 * owned. Threads finding another owner sleep on fReleased until Unlock or Close wakes them. An
 * owner of 0 means free.
 */
#include "Locker.h"

#include "Assert.h"
#include "Threads.h"

bool BLocker::Lock() {
  const thread_id self = find_thread(nullptr);
  std::unique_lock hold(fMutex);
  // Tested before ownership, so after Close even the owner's nested Lock fails.
  if (fClosed) return false;
  if (fOwner == self) {
    ++fCount;
    return true;
  }
  ++fWaiting;
  // A newcomer may take the lock before the woken thread runs; the test then puts that thread back
  // to sleep.
  fReleased.wait(hold, [&] { return fClosed || fOwner == 0; });
  --fWaiting;
  if (fClosed) return false;
  fOwner = self;
  fCount = 1;
  return true;
}

void BLocker::Unlock() {
  const thread_id self = find_thread(nullptr);
  bool wake = false;
  {
    std::lock_guard hold(fMutex);
    // Only the thread that holds the lock may let go of it.
    ZULP_ASSERT(fOwner == self && fCount > 0);
    if (fOwner != self || fCount == 0) return;
    if (--fCount > 0) return;
    fOwner = 0;
    // Most unlocks have nobody waiting: they leave the condition alone.
    wake = fWaiting > 0;
  }
  if (wake) fReleased.notify_one();
}

bool BLocker::IsLocked() const {
  const thread_id self = find_thread(nullptr);
  std::lock_guard hold(fMutex);
  return fOwner == self && fCount > 0;
}

thread_id BLocker::LockingThread() const {
  std::lock_guard hold(fMutex);
  return fOwner;
}

int32 BLocker::CountLocks() const {
  std::lock_guard hold(fMutex);
  return fCount;
}

void BLocker::Close() {
  {
    std::lock_guard hold(fMutex);
    fClosed = true;
  }
  fReleased.notify_all();
}

bool BLocker::IsClosed() const {
  std::lock_guard hold(fMutex);
  return fClosed;
}
