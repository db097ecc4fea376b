#include "OS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::atomic<int> gRuns{0};

int32 CountAndReturn(void* data) {
  ++gRuns;
  return *static_cast<int32*>(data);
}

int32 WaitForRelease(void* data) {
  acquire_sem(*static_cast<sem_id*>(data));
  return 7;
}

TEST(ThreadTest, SpawnedThreadWaitsUntilResumed) {
  gRuns = 0;
  int32 value = 42;
  const thread_id thread = spawn_thread(CountAndReturn, "counter", B_NORMAL_PRIORITY, &value);
  ASSERT_GT(thread, 0);
  snooze(20000);
  EXPECT_EQ(gRuns, 0) << "created suspended";
  thread_info info{};
  ASSERT_EQ(get_thread_info(thread, &info), B_OK);
  EXPECT_EQ(info.state, B_THREAD_SUSPENDED);
  EXPECT_EQ(info.priority, 10);
  EXPECT_STREQ(info.name, "counter");

  ASSERT_EQ(resume_thread(thread), B_OK);
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, 42);
  EXPECT_EQ(gRuns, 1);
}

TEST(ThreadTest, WaitingForASuspendedThreadResumesIt) {
  int32 value = -3;
  const thread_id thread = spawn_thread(CountAndReturn, "never resumed", B_NORMAL_PRIORITY, &value);
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, -3);
}

TEST(ThreadTest, UnknownAndFinishedThreadsAreErrors) {
  int32 value = 0;
  const thread_id thread = spawn_thread(CountAndReturn, "once", B_NORMAL_PRIORITY, &value);
  ASSERT_EQ(resume_thread(thread), B_OK);
  EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_STATE);
  ASSERT_EQ(wait_for_thread(thread, nullptr), B_OK);
  for (const thread_id id : {thread, thread_id(-1), thread_id(987654321)}) {
    EXPECT_EQ(wait_for_thread(id, nullptr), B_BAD_THREAD_ID);
    EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID);
  }
  EXPECT_EQ(wait_for_thread(find_thread(nullptr), nullptr), B_BAD_THREAD_ID) << "a thread cannot wait for itself";
}

TEST(ThreadTest, NameReachesTheOperatingSystem) {
  sem_id release = create_sem(0, "release");
  const thread_id thread = spawn_thread(WaitForRelease, "Zulp test name", B_NORMAL_PRIORITY, &release);
  resume_thread(thread);
  EXPECT_EQ(find_thread("Zulp test name"), thread);

  bool seen = false;
  for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      seen = seen || name == "Zulp test name";
    }
    if (!seen) snooze(1000);
  }
  EXPECT_TRUE(seen);
  release_sem(release);
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, 7);
  EXPECT_EQ(find_thread("Zulp test name"), B_NAME_NOT_FOUND);
  delete_sem(release);
}

}  // namespace
