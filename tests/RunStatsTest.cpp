// What --stats says of a saving period: the rate between its first and last
// frame, the process's CPU time (every thread's, user and system) per frame,
// the time from the program's start to the first frame, and the frame
// periods (timed-out waits) counted from the period's start only.
#include "RunStats.h"

#include "OS.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

bigtime_t ProcessClock() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SpendSystemTime(bigtime_t microseconds) {
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(1 << 20);
  for (const bigtime_t end = ProcessClock() + microseconds; ProcessClock() < end;) {
    ASSERT_EQ(read(zero, buffer.data(), buffer.size()), ssize_t(buffer.size()));
  }
  close(zero);
}

TEST(RunStatsTest, TheRateIsOverTheSpanFromTheFirstFrameToTheLast) {
  for (const int frames : {0, 1, 2, 5}) {
    host::RunStats stats;
    stats.Begin();
    // The first and the last frame each fall between two of these moments.
    bigtime_t firstEarliest = 0, firstLatest = 0, lastEarliest = 0, lastLatest = 0;
    for (int n = 1; n <= frames; ++n) {
      if (n > 1) usleep(5000);
      const bigtime_t before = system_time();
      stats.CountFrame();
      const bigtime_t after = system_time();
      if (n == 1) firstEarliest = before, firstLatest = after;
      lastEarliest = before, lastLatest = after;
    }
    stats.End();
    EXPECT_EQ(stats.Frames(), frames);
    if (frames < 2) {
      EXPECT_EQ(stats.FrameRate(), 0.0) << frames << " frames have no span";
      continue;
    }
    // The moments may fall on the frames' own microseconds: a bound may then be the rate itself, rounded otherwise.
    constexpr double kRounding = 1e-9;
    EXPECT_GE(stats.FrameRate(), (frames - 1) * 1e6 / double(lastLatest - firstEarliest) * (1 - kRounding)) << frames;
    EXPECT_LE(stats.FrameRate(), (frames - 1) * 1e6 / double(lastEarliest - firstLatest) * (1 + kRounding)) << frames;
  }
}

TEST(RunStatsTest, TheLineGivesTheCostOfAFrameAndTheTimeToTheFirst) {
  const bigtime_t startedEarliest = system_time();
  host::NoteProgramStart();
  const bigtime_t startedLatest = system_time();
  host::RunStats stats;
  const bigtime_t cpuEarliest = host::ProcessCpuTime();
  stats.Begin();
  const bigtime_t cpuLatest = host::ProcessCpuTime();
  usleep(20000);
  const bigtime_t firstEarliest = system_time();
  stats.CountFrame();
  const bigtime_t firstLatest = system_time();
  // Another thread's time counts too.
  std::thread([] { SpendSystemTime(30000); }).join();
  for (int n = 2; n <= 4; ++n) stats.CountFrame();
  const bigtime_t cpuEndEarliest = host::ProcessCpuTime();
  stats.End();
  const bigtime_t cpuEndLatest = host::ProcessCpuTime();

  testing::internal::CaptureStderr();
  stats.Print("left\nscreen");
  const std::string line = testing::internal::GetCapturedStderr();
  long long frames = 0;
  double fps = 0, cpu = 0, oversleep = 0, first = 0;
  ASSERT_EQ(std::sscanf(line.c_str(),
                        "stats left\\nscreen: %lld frames, %lf fps, %lf us CPU per frame, wait oversleep %lf us mean, "
                        "first frame %lf ms after start\n",
                        &frames, &fps, &cpu, &oversleep, &first),
            5)
      << line;
  EXPECT_EQ(frames, 4);
  EXPECT_GE(cpu, double(cpuEndEarliest - cpuLatest) / 4 - 0.051) << line;
  EXPECT_LE(cpu, double(cpuEndLatest - cpuEarliest) / 4 + 0.051) << line;
  EXPECT_GE(cpu, 30000 / 4) << "the other thread's system time: " << line;
  EXPECT_GE(first, double(firstEarliest - startedLatest) / 1e3 - 0.051) << line;
  EXPECT_LE(first, double(firstLatest - startedEarliest) / 1e3 + 0.051) << line;
  EXPECT_EQ(oversleep, 0.0) << "no frame wait timed out in it: " << line;
}

TEST(RunStatsTest, ThePeriodsAreTheTimedOutWaitsSinceItsStart) {
  const sem_id sem = create_sem(0, "frame waits");
  auto waitPeriods = [sem](int periods) {
    for (int i = 0; i < periods; ++i) ASSERT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 500), B_TIMED_OUT);
  };
  waitPeriods(2);  // before the period
  host::RunStats stats;
  stats.Begin();
  EXPECT_EQ(stats.PeriodsSoFar(), 0);
  waitPeriods(3);
  EXPECT_EQ(stats.PeriodsSoFar(), 3);
  EXPECT_TRUE(stats.NoFramesAfter(3));
  EXPECT_FALSE(stats.NoFramesAfter(4));
  stats.CountFrame();
  EXPECT_FALSE(stats.NoFramesAfter(3)) << "a frame came";
  stats.End();
  delete_sem(sem);
}

TEST(RunStatsTest, AFrameLessPeriodSaysSoAndNoMore) {
  host::RunStats stats;
  stats.Begin();
  stats.End();
  testing::internal::CaptureStderr();
  stats.Print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "stats: 0 frames; the saver drew none\n");
}

TEST(RunStatsTest, TheProcessCpuTimeIsEveryThreadsUserAndSystemTime) {
  // Enough system time that the part of a second of it is large.
  rusage usage{};
  for (int i = 0; i < 40; ++i) {
    getrusage(RUSAGE_SELF, &usage);
    if (usage.ru_stime.tv_usec >= 100000) break;
    std::thread([] { SpendSystemTime(20000); }).join();
  }
  ASSERT_GE(usage.ru_stime.tv_usec, 100000);
  const bigtime_t earliest = ProcessClock();
  const bigtime_t measured = host::ProcessCpuTime();
  const bigtime_t latest = ProcessClock();
  // Each part of the split into user and system time is rounded down to its microsecond.
  EXPECT_GE(measured, earliest - 2000);
  EXPECT_LE(measured, latest);
}

}  // namespace
