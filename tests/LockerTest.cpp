// The lock of every looper and bitmap: recursive, owned by one thread at a
// time, let go of only by its owner, and closed for good.
#include "Locker.h"

#include "OS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(LockerTest, OnceClosedNoThreadGetsItAndTheWaitingOnesGiveUp) {
  BLocker lock;
  ASSERT_TRUE(lock.Lock());
  std::atomic<int> waiterResult{-1};
  std::thread waiter([&] { waiterResult = lock.Lock() ? 1 : 0; });
  snooze(10000);
  lock.Close();
  waiter.join();
  EXPECT_EQ(waiterResult, 0);
  EXPECT_TRUE(lock.IsLocked()) << "the owner keeps it until it unlocks";
  lock.Unlock();
  EXPECT_FALSE(lock.Lock());
  EXPECT_TRUE(lock.IsClosed());
}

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
