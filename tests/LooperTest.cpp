// The looper every window runs on: its tasks run one at a time, in order,
// on its own thread and under its lock; once it quits nothing more is taken
// or run, and it may be told to quit from one of its own tasks.
#include "Looper.h"

#include "OS.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LooperTest, TasksRunInOrderOnItsThreadUnderItsLock) {
  BLooper looper("tasks");
  const thread_id thread = looper.Run();
  ASSERT_GT(thread, 0);
  EXPECT_EQ(looper.Run(), thread) << "a looper that runs keeps its thread";
  std::vector<int> order;
  bool allLocked = true, allOnItsThread = true;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(looper.PostTask([&, i] {
      order.push_back(i);
      allLocked = allLocked && looper.IsLocked();
      allOnItsThread = allOnItsThread && find_thread(nullptr) == thread;
    }));
  }
  ASSERT_TRUE(testing_support::Drain(looper));
  ASSERT_TRUE(looper.Lock());  // what the tasks wrote, read as a window's caller would
  EXPECT_EQ(order.size(), 50u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(i));
  EXPECT_TRUE(allLocked);
  EXPECT_TRUE(allOnItsThread);
  looper.Unlock();
}

TEST(LooperTest, OnceItQuitsNothingIsPostedRunOrStartedAgain) {
  BLooper looper("quitting");
  ASSERT_GT(looper.Run(), 0);
  looper.Quit();
  EXPECT_TRUE(looper.IsQuitting());
  EXPECT_FALSE(looper.Lock());
  bool ran = false;
  EXPECT_FALSE(looper.PostTask([&ran] { ran = true; }));
  EXPECT_LE(looper.Run(), 0) << "no thread is started for a looper that quit";
  snooze(20000);
  EXPECT_FALSE(ran);
}

// A task may quit its own looper: the thread ends after it, without waiting
// for itself, and the tasks posted behind it are dropped.
TEST(LooperTest, ATaskMayQuitItsOwnLooper) {
  auto* looper = new BLooper("self");
  const thread_id thread = looper->Run();
  ASSERT_GT(thread, 0);
  const sem_id quitted = create_sem(0, "quitted");
  bool ranAfter = false;
  ASSERT_TRUE(looper->PostTask([looper, quitted] {
    looper->Quit();
    release_sem(quitted);
  }));
  looper->PostTask([&ranAfter] { ranAfter = true; });
  ASSERT_EQ(acquire_sem_etc(quitted, 1, B_RELATIVE_TIMEOUT, 10000000), B_OK) << "Quit waited for its own thread";
  EXPECT_EQ(looper->Thread(), thread) << "its owner can still wait for the thread";
  delete looper;  // waits for the thread, which ends at once
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_BAD_THREAD_ID) << "the thread is gone";
  EXPECT_FALSE(ranAfter);
  delete_sem(quitted);
}

}  // namespace
