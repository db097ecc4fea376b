// A recursive lock owned by one thread at a time. Once closed, Lock fails for
// every thread and the waiting ones give up.
#pragma once

#include "SupportDefs.h"

#include <condition_variable>
#include <mutex>

class BLocker {
 public:
  BLocker() = default;
  BLocker(const BLocker&) = delete;
  BLocker& operator=(const BLocker&) = delete;

  // False once the lock is closed.
  bool Lock();
  void Unlock();
  // True when the calling thread holds the lock.
  [[nodiscard]] bool IsLocked() const;
  [[nodiscard]] thread_id LockingThread() const;
  [[nodiscard]] int32 CountLocks() const;

  // Makes every later Lock fail and wakes the waiting threads. A thread that
  // holds the lock keeps it until it unlocks.
  void Close();
  [[nodiscard]] bool IsClosed() const;

 private:
  mutable std::mutex fMutex;
  std::condition_variable fReleased;
  thread_id fOwner = 0;
  int32 fCount = 0;
  int32 fWaiting = 0;  // threads in Lock waiting for the owner to let go
  bool fClosed = false;
};
