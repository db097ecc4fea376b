// The lock of every looper and bitmap: recursive, owned by one thread at a
// time, let go of only by its owner, and closed for good.
#include "Locker.h"

#include "OS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(LockerTest, IsRecursiveAndOwnedByTheCallingThread) {
  BLocker lock;
  ASSERT_TRUE(lock.Lock());
  ASSERT_TRUE(lock.Lock());
  EXPECT_EQ(lock.CountLocks(), 2);
  EXPECT_EQ(lock.LockingThread(), find_thread(nullptr));

  std::atomic<bool> otherHasIt{false};
  std::atomic<bool> otherSawLocked{true};
  sem_id tried = create_sem(0, "tried");
  std::thread other([&] {
    otherSawLocked = lock.IsLocked();
    release_sem(tried);
    if (lock.Lock()) {
      otherHasIt = true;
      lock.Unlock();
    }
  });
  ASSERT_EQ(acquire_sem_etc(tried, 1, B_TIMEOUT, 5000000), B_OK);
  lock.Unlock();
  snooze(20000);
  EXPECT_FALSE(otherHasIt) << "one Unlock of two must keep the lock";
  lock.Unlock();
  other.join();
  EXPECT_TRUE(otherHasIt);
  EXPECT_FALSE(otherSawLocked) << "IsLocked answers for the calling thread";
  delete_sem(tried);
}

// Several threads wait while the lock is held; each let-go must wake the
// next, one owner at a time. A wake-up that is lost leaves the rest waiting:
// the test then closes the lock to free them and fails.
TEST(LockerTest, EveryWaiterGetsItInTurnOnceLetGo) {
  constexpr int kWaiters = 4;
  BLocker lock;
  ASSERT_TRUE(lock.Lock());
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> owners{0};
  const sem_id started = create_sem(0, "started");
  const sem_id finished = create_sem(0, "finished");
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      release_sem(started);
      if (lock.Lock()) {
        if (++inside > 1) ++overlaps;
        snooze(1000);
        --inside;
        ++owners;
        lock.Unlock();
      }
      release_sem(finished);
    });
  }
  ASSERT_EQ(acquire_sem_etc(started, kWaiters, B_TIMEOUT, 5000000), B_OK);
  snooze(20000);  // they are waiting by now
  lock.Unlock();
  bool allCame = true;
  for (int i = 0; i < kWaiters && allCame; ++i) allCame = acquire_sem_etc(finished, 1, B_TIMEOUT, 5000000) == B_OK;
  if (!allCame) lock.Close();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_TRUE(allCame) << "a waiter was not woken when the lock was let go";
  EXPECT_EQ(owners.load(), kWaiters);
  EXPECT_EQ(overlaps.load(), 0) << "two threads held the lock at once";
  delete_sem(started);
  delete_sem(finished);
}

TEST(LockerTest, OnceClosedNoThreadGetsItAndTheWaitingOnesGiveUp) {
  BLocker lock;
  ASSERT_TRUE(lock.Lock());
  std::atomic<int> gotIt{0}, gaveUp{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { ++(lock.Lock() ? gotIt : gaveUp); });
  snooze(10000);
  lock.Close();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(gotIt, 0);
  EXPECT_EQ(gaveUp, 3);
  EXPECT_TRUE(lock.IsLocked()) << "the owner keeps it until it unlocks";
  EXPECT_FALSE(lock.Lock()) << "not even the owner takes it again";
  EXPECT_EQ(lock.CountLocks(), 1);
  lock.Unlock();
  EXPECT_FALSE(lock.Lock());
  EXPECT_TRUE(lock.IsClosed());
}

#if !ZULP_CHECKS
// Without the invariant checks, an unlock by a thread that does not hold the
// lock is ignored: the owner keeps it, as many times as it took it.
TEST(LockerTest, AnUnlockByAnotherThreadLeavesTheOwnersHold) {
  BLocker lock;
  lock.Unlock();
  EXPECT_EQ(lock.CountLocks(), 0) << "unlocking a free lock";
  ASSERT_TRUE(lock.Lock());
  std::thread([&] { lock.Unlock(); }).join();
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_EQ(lock.CountLocks(), 1);
  EXPECT_EQ(lock.LockingThread(), find_thread(nullptr));
  lock.Unlock();
  EXPECT_EQ(lock.LockingThread(), 0);
}
#endif

#if ZULP_CHECKS
TEST(LockerDeathTest, OnlyTheOwnerLetsGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the process may have threads of a sanitizer's
  EXPECT_DEATH(
      {
        BLocker lock;
        lock.Unlock();
      },
      "broken invariant");
  EXPECT_DEATH(
      {
        BLocker lock;
        lock.Lock();
        std::thread([&] { lock.Unlock(); }).join();
      },
      "broken invariant");
}
#endif

}  // namespace
