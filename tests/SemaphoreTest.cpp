#include "OS.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(SemaphoreTest, TimedWaitTimesOutAfterItsTimeout) {
  const sem_id sem = create_sem(0, "tick");
  ASSERT_GT(sem, 0);
  for (int round = 0; round < 5; ++round) {
    const bigtime_t start = system_time();
    EXPECT_EQ(acquire_sem_etc(sem, 1, B_TIMEOUT, 4000), B_TIMED_OUT);
    EXPECT_GE(system_time() - start, 4000) << "a time-out never ends early";
  }
  EXPECT_EQ(B_TIMED_OUT, status_t(0x80000009));
  EXPECT_EQ(delete_sem(sem), B_OK);
}

TEST(SemaphoreTest, ReleasedCountIsTakenAtOnce) {
  const sem_id sem = create_sem(0, "stop");
  ASSERT_EQ(release_sem(sem), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_TIMEOUT, 10000000), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_TIMEOUT, 0), B_WOULD_BLOCK);
  ASSERT_EQ(release_sem_etc(sem, 2, 0), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 2, 0, 0), B_OK);
  delete_sem(sem);
}

// A count cannot wrap round past int32: the release that would is refused,
// and the semaphore still gives what it holds.
TEST(SemaphoreTest, AReleasePastTheLargestCountIsRefused) {
  const sem_id sem = create_sem(INT32_MAX - 1, "full");
  ASSERT_GT(sem, 0);
  EXPECT_EQ(release_sem_etc(sem, 2, 0), B_BAD_VALUE);
  EXPECT_EQ(release_sem_etc(sem, INT32_MAX, 0), B_BAD_VALUE);
  EXPECT_EQ(release_sem(sem), B_OK) << "up to the largest count is taken";
  EXPECT_EQ(release_sem(sem), B_BAD_VALUE);
  int32 count = 0;
  ASSERT_EQ(get_sem_count(sem, &count), B_OK);
  EXPECT_EQ(count, INT32_MAX);
  EXPECT_EQ(acquire_sem_etc(sem, INT32_MAX, B_RELATIVE_TIMEOUT, 0), B_OK);
  EXPECT_EQ(release_sem_etc(sem, INT32_MAX, 0), B_OK) << "an empty semaphore takes the largest release";
  delete_sem(sem);
}

TEST(SemaphoreTest, ReleaseWakesAWaiter) {
  const sem_id sem = create_sem(0, "wake");
  std::atomic<status_t> result{1};
  std::thread waiter([&] { result = acquire_sem_etc(sem, 1, B_TIMEOUT, 10000000); });
  snooze(5000);
  release_sem(sem);
  waiter.join();
  EXPECT_EQ(result, B_OK);
  delete_sem(sem);
}

TEST(SemaphoreTest, DeleteWakesEveryWaiterWithAnError) {
  const sem_id sem = create_sem(0, "doomed");
  std::atomic<status_t> timed{1}, untimed{1};
  std::thread a([&] { timed = acquire_sem_etc(sem, 1, B_TIMEOUT, 10000000); });
  std::thread b([&] { untimed = acquire_sem(sem); });
  snooze(10000);
  ASSERT_EQ(delete_sem(sem), B_OK);
  a.join();
  b.join();
  EXPECT_EQ(timed, B_BAD_SEM_ID);
  EXPECT_EQ(untimed, B_BAD_SEM_ID);
}

TEST(SemaphoreTest, UnknownAndDeletedIdsAreErrors) {
  const sem_id sem = create_sem(0, "gone");
  delete_sem(sem);
  for (const sem_id id : {sem, sem_id(-1), sem_id(0), sem_id(123456789)}) {
    EXPECT_EQ(acquire_sem_etc(id, 1, B_TIMEOUT, 1000), B_BAD_SEM_ID);
    EXPECT_EQ(release_sem(id), B_BAD_SEM_ID);
    EXPECT_EQ(delete_sem(id), B_BAD_SEM_ID);
  }
  EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);
}

// A count of nothing or less, and nowhere to put an answer, are refused, and
// the semaphore is as it was.
TEST(SemaphoreTest, BadCountsAndMissingAnswersAreRefused) {
  const sem_id sem = create_sem(1, "held");
  ASSERT_GT(sem, 0);
  for (const int32 count : {0, -1, INT32_MIN}) {
    EXPECT_EQ(release_sem_etc(sem, count, 0), B_BAD_VALUE) << count;
    EXPECT_EQ(acquire_sem_etc(sem, count, B_RELATIVE_TIMEOUT, 0), B_BAD_VALUE) << count;
  }
  EXPECT_EQ(get_sem_count(sem, nullptr), B_BAD_VALUE);
  EXPECT_EQ(get_sem_info(sem, nullptr), B_BAD_VALUE);
  int32 count = 0;
  ASSERT_EQ(get_sem_count(sem, &count), B_OK);
  EXPECT_EQ(count, 1);
  delete_sem(sem);
}

TEST(SemaphoreTest, InfoGivesNameAndCount) {
  const sem_id sem = create_sem(3, "termination");
  sem_info info{};
  ASSERT_EQ(get_sem_info(sem, &info), B_OK);
  EXPECT_EQ(info.sem, sem);
  EXPECT_STREQ(info.name, "termination");
  EXPECT_EQ(info.count, 3);
  int32 count = 0;
  acquire_sem(sem);
  ASSERT_EQ(get_sem_count(sem, &count), B_OK);
  EXPECT_EQ(count, 2);
  delete_sem(sem);

  // A name longer than the room for it is cut to fit, with its terminator.
  const std::string longName(B_OS_NAME_LENGTH + 8, 'n');
  const sem_id named = create_sem(0, longName.c_str());
  ASSERT_EQ(get_sem_info(named, &info), B_OK);
  EXPECT_EQ(std::string(info.name), longName.substr(0, B_OS_NAME_LENGTH - 1));
  delete_sem(named);
}

// What --stats reports of the frame waits: each timed wait that times out is
// counted, with how long past its deadline it woke.
TEST(SemaphoreTest, TimedOutWaitsAreCountedWithTheirOversleep) {
  const sem_id sem = create_sem(0, "counted");
  wait_statistics before{}, after{};
  get_wait_statistics(&before);
  constexpr int kWaits = 5;
  for (int i = 0; i < kWaits; ++i) ASSERT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_TIMED_OUT);
  ASSERT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK) << "a wait that never slept";
  release_sem(sem);
  ASSERT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_OK);
  get_wait_statistics(&after);
  EXPECT_EQ(after.timeouts - before.timeouts, kWaits);
  // A sleep ends after its deadline, never on it to the microsecond five times over.
  EXPECT_GT(after.totalOversleep, before.totalOversleep);
  get_wait_statistics(nullptr);  // nowhere to write: nothing done
  delete_sem(sem);
}

// A timed wait sets its thread's timer slack to a nanosecond: the default of
// 50 microseconds would be most of the lateness of a 4-millisecond frame wait.
TEST(SemaphoreTest, ATimedWaitTakesTheSlackOutOfItsThreadsTimers) {
  const sem_id sem = create_sem(0, "slack");
  long untimedSlack = 0, timedSlack = 0;
  std::thread([&] {
    prctl(PR_SET_TIMERSLACK, 50000UL, 0UL, 0UL, 0UL);  // the default, whatever the thread that made it did
    release_sem(sem);
    acquire_sem(sem);
    untimedSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 100);
    timedSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  }).join();
  EXPECT_EQ(untimedSlack, 50000) << "an untimed wait leaves the slack as it was";
  EXPECT_EQ(timedSlack, 1);
  delete_sem(sem);
}

TEST(SemaphoreTest, AbsoluteTimeoutUsesTheSystemClock) {
  const sem_id sem = create_sem(0, "absolute");
  const bigtime_t deadline = system_time() + 3000;
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, deadline), B_TIMED_OUT);
  EXPECT_GE(system_time(), deadline);
  delete_sem(sem);
}

// Time-outs at the ends of int64: the longest relative one (the usual way to
// say "forever") waits for the release, and an absolute one at the clock's
// start or before it has passed already.
TEST(SemaphoreTest, TimeoutsAtTheEndsOfInt64) {
  const sem_id sem = create_sem(0, "ends");
  std::atomic<status_t> forever{1};
  std::thread waiter([&] { forever = acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, INT64_MAX); });
  snooze(20000);
  EXPECT_EQ(forever, status_t(1)) << "the longest time-out ended at once";
  release_sem(sem);
  waiter.join();
  EXPECT_EQ(forever, B_OK);
  for (const bigtime_t past : {INT64_MIN, bigtime_t(-1), bigtime_t(0)}) {
    EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, past), B_TIMED_OUT) << past;
  }
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, INT64_MIN), B_WOULD_BLOCK);
  delete_sem(sem);
}

}  // namespace
