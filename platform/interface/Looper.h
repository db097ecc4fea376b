// An object with a thread of its own that runs tasks, and display events,
// one at a time under the looper's lock. The lock is recursive and owned by
// the calling thread; once the looper quits, Lock fails.
#pragma once

#include "Locker.h"
#include "SupportDefs.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class BLooper {
 public:
  explicit BLooper(const char* name = nullptr);
  virtual ~BLooper();
  BLooper(const BLooper&) = delete;
  BLooper& operator=(const BLooper&) = delete;

  // False once the looper is quitting or gone.
  bool Lock();
  void Unlock();
  [[nodiscard]] bool IsLocked() const { return fLocker.IsLocked(); }
  [[nodiscard]] thread_id LockingThread() const { return fLocker.LockingThread(); }
  [[nodiscard]] int32 CountLocks() const { return fLocker.CountLocks(); }

  // Starts the looper's thread; does nothing when it runs already.
  thread_id Run();
  // Makes Lock fail from now on and ends the looper's thread. The object
  // itself stays until its owner deletes it. A caller that holds the lock
  // keeps it until it unlocks.
  virtual void Quit();
  [[nodiscard]] bool IsQuitting() const { return fLocker.IsClosed(); }
  [[nodiscard]] thread_id Thread() const { return fThread; }

  // Runs the task on the looper's thread, with the looper locked.
  bool PostTask(std::function<void()> task);

 protected:
  // A descriptor that becomes readable when display events wait, or -1.
  [[nodiscard]] virtual int EventDescriptor() const { return -1; }
  // Called on the looper's thread, locked, when that descriptor is readable.
  virtual void DispatchDisplayEvents() {}
  // A timer's descriptor (a timerfd) for the looper's own timed work, or -1;
  // TimerFired is called on the looper's thread, locked, when it expires.
  [[nodiscard]] virtual int TimerDescriptor() const { return -1; }
  virtual void TimerFired() {}
  // Wakes the thread so that it looks at the event descriptor again.
  void Wake();
  // From any thread: has the looper ask KeepsLock at the end of its next
  // round, and wakes it for that round.
  void AskToKeepLock();
  // Asked on the looper's thread, locked, at the end of a round that
  // followed AskToKeepLock or kept the lock: true keeps the lock while the
  // looper waits for its next round, so that every other thread waits in
  // Lock until a round ends with false. Rounds still run meanwhile.
  [[nodiscard]] virtual bool KeepsLock() { return false; }

 private:
  static int32 ThreadEntry(void* looper);
  void Loop();

  std::string fName;
  BLocker fLocker;
  thread_id fThread = -1;
  int fWake = -1;
  std::mutex fQueueLock;
  std::vector<std::function<void()>> fTasks;
  // The tasks being run, swapped with fTasks: the two keep their room, so a
  // round of the loop allocates nothing.
  std::vector<std::function<void()>> fRunning;
  bool fStopping = false;
  std::atomic<bool> fKeepAsked{false};
};
