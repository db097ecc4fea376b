#include "OS.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

size_t MappingCount() {
  std::ifstream maps("/proc/self/maps");
  size_t lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

// Spawns `count` threads that return their number, each resumed and never
// waited for, and returns once all have exited (the kernel has let go of
// each): the next spawn then joins every one of them.
std::vector<thread_id> SpawnUnwaited(int32 count) {
  static std::vector<std::atomic<pid_t>> tasks;
  tasks = std::vector<std::atomic<pid_t>>(size_t(count));
  std::vector<thread_id> threads;
  for (int32 i = 0; i < count; ++i) {
    const thread_id thread = spawn_thread(
        [](void* data) -> int32 {
          const auto index = int32(reinterpret_cast<intptr_t>(data));
          tasks[size_t(index)] = gettid();
          return index;
        },
        "unwaited", B_NORMAL_PRIORITY, reinterpret_cast<void*>(intptr_t(i)));
    if (thread < 0) {
      ADD_FAILURE() << "spawn " << i << " failed: " << thread;
      break;
    }
    resume_thread(thread);
    threads.push_back(thread);
  }
  for (size_t i = 0; i < threads.size(); ++i) {
    while (tasks[i] == 0) snooze(200);
    const std::string task = "/proc/self/task/" + std::to_string(tasks[i]);
    while (access(task.c_str(), F_OK) == 0) snooze(200);
  }
  return threads;
}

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

// A POSIX thread nobody joins keeps its stack mapped: threads left to end
// alone, as a module may leave them, ran the process out of mappings after
// some 32,000.
TEST(ThreadTest, ThreadsNobodyWaitsForGiveTheirStacksBack) {
  constexpr size_t kThreads = 3000;
  SpawnUnwaited(1);
  const size_t before = MappingCount();
  SpawnUnwaited(kThreads);
  const thread_id last = SpawnUnwaited(1).front();  // the spawn after them is where the ended ones are joined
  // Two a thread unjoined (a stack and its guard page); joined, the few the C
  // library and a sanitizer keep for threads to come.
  EXPECT_LT(MappingCount(), before + kThreads / 5);
  EXPECT_EQ(wait_for_thread(last, nullptr), B_OK);
}

TEST(ThreadTest, AThreadThatEndedUnwaitedKeepsItsExitValueForALaterWait) {
  // Ended before the wait, with other threads spawned meanwhile: joined by
  // them, and still waited for with its value.
  const std::vector<thread_id> first = SpawnUnwaited(50);
  SpawnUnwaited(10);
  for (size_t i = 0; i < first.size(); ++i) {
    status_t exitValue = -1;
    ASSERT_EQ(wait_for_thread(first[i], &exitValue), B_OK) << i;
    EXPECT_EQ(exitValue, int32(i));
    EXPECT_EQ(wait_for_thread(first[i], nullptr), B_BAD_THREAD_ID) << "waited for once";
  }

  // Past the kept number, the oldest are forgotten and the latest kept. The
  // oldest is gone before the others come, so that the next spawn joins it
  // first: one still on its way out would be joined at a later spawn.
  const thread_id oldest = SpawnUnwaited(1).front();
  const std::vector<thread_id> many = SpawnUnwaited(int32(kernel::kKeptThreadExits) + 100);
  const thread_id last = SpawnUnwaited(1).front();
  EXPECT_EQ(wait_for_thread(oldest, nullptr), B_BAD_THREAD_ID);
  status_t exitValue = -1;
  ASSERT_EQ(wait_for_thread(many.back(), &exitValue), B_OK);
  EXPECT_EQ(exitValue, int32(many.size() - 1));
  EXPECT_EQ(wait_for_thread(last, nullptr), B_OK);
}

// A thread-local object whose destructor, run as its thread exits, waits
// for the test to let it go.
sem_id gInDestructor = -1, gLetGo = -1;
std::atomic<status_t> gLetGoStatus{B_ERROR};

struct ExitWaiter {
  bool armed = false;
  ~ExitWaiter() {
    if (!armed) return;
    release_sem(gInDestructor);
    gLetGoStatus = acquire_sem_etc(gLetGo, 1, B_RELATIVE_TIMEOUT, 10000000);
  }
};

TEST(ThreadTest, ASpawnNeverWaitsForAThreadOnItsWayOut) {
  // The ending thread waits, in its thread-local destructor, for the test to
  // spawn another thread: a spawn that joined it would wait with it.
  gInDestructor = create_sem(0, "in destructor");
  gLetGo = create_sem(0, "let go");
  const thread_id ending = spawn_thread(
      [](void*) -> int32 {
        thread_local ExitWaiter waiter;
        waiter.armed = true;
        return 5;
      },
      "ending", B_NORMAL_PRIORITY, nullptr);
  ASSERT_EQ(resume_thread(ending), B_OK);
  ASSERT_EQ(acquire_sem(gInDestructor), B_OK);

  int32 value = 1;
  const thread_id next = spawn_thread(CountAndReturn, "next", B_NORMAL_PRIORITY, &value);
  ASSERT_GT(next, 0);
  release_sem(gLetGo);
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(ending, &exitValue), B_OK);
  EXPECT_EQ(exitValue, 5);
  EXPECT_EQ(gLetGoStatus, B_OK) << "the spawn waited for the ending thread until its wait timed out";
  EXPECT_EQ(wait_for_thread(next, nullptr), B_OK);
  delete_sem(gInDestructor);
  delete_sem(gLetGo);
}

}  // namespace
