#include "OneShotTimer.h"
#include "OS.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// A timerfd as the windows make theirs.
class OneShotTimerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(fTimer, 0); }
  void TearDown() override {
    if (fTimer >= 0) close(fTimer);
  }
  // Whether the timer goes off within so many milliseconds.
  bool GoesOffWithin(int milliseconds) const {
    pollfd timer = {fTimer, POLLIN, 0};
    return poll(&timer, 1, milliseconds) == 1 && (timer.revents & POLLIN) != 0;
  }
  int fTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
};

TEST_F(OneShotTimerTest, NoWaitOrAPastTimeGoesOffAtOnceRatherThanDisarming) {
  for (const bigtime_t wait : {bigtime_t(0), bigtime_t(-5000)}) {
    ASSERT_TRUE(ArmOneShotTimer(fTimer, wait)) << wait;
    EXPECT_TRUE(GoesOffWithin(1000)) << "wait " << wait;
    ClearOneShotTimer(fTimer);
    EXPECT_FALSE(GoesOffWithin(50)) << "wait " << wait << ": once taken, it goes off no more";
  }
}

TEST_F(OneShotTimerTest, GoesOffOnceAfterItsWaitAndArmingAgainReplacesTheTime) {
  const bigtime_t start = system_time();
  ASSERT_TRUE(ArmOneShotTimer(fTimer, 20000));
  ASSERT_TRUE(GoesOffWithin(2000));
  EXPECT_GE(system_time() - start, 20000) << "never before its wait";
  ClearOneShotTimer(fTimer);

  ASSERT_TRUE(ArmOneShotTimer(fTimer, 20000));
  ASSERT_TRUE(ArmOneShotTimer(fTimer, 5000000));
  EXPECT_FALSE(GoesOffWithin(200)) << "the later time stands in place of the earlier";
}

}  // namespace
