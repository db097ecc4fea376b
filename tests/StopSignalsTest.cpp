// Stop signals as events: a signal ends the process by that signal within
// its deadline whatever the process is doing, unless a store holds it back,
// and then only as long as the hold's own bound.
#include "StopSignals.h"

#include "OS.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Ending {
  int signal = 0;            // what ended the process
  bigtime_t after = 0;       // how long after the signal
  bool storeFinished = false;
};

// A process that takes SIGTERM while a store of `storeTakes` runs (none
// when 0) under a hold, and never ends by itself.
Ending SignalDuringAStore(bigtime_t storeTakes, const std::filesystem::path& marker) {
  const bigtime_t start = system_time();
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    if (!host::StopSignals::Block(error)) _exit(3);
    {
      std::optional<host::StopSignals::Hold> hold;
      if (storeTakes > 0) hold.emplace();
      kill(getpid(), SIGTERM);
      snooze(storeTakes);
      if (std::FILE* file = std::fopen(marker.c_str(), "w")) std::fclose(file);
    }
    for (;;) snooze(1000000);  // the watcher ends it
  }
  int status = 0;
  waitpid(child, &status, 0);
  Ending ending;
  ending.after = system_time() - start;
  ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ending.storeFinished = std::filesystem::exists(marker);
  return ending;
}

TEST(StopSignalsTest, AStoreInProgressFinishesBeforeTheSignalEndsTheProcess) {
  char pattern[] = "/tmp/zulp-signals-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  const struct {
    const char* name;
    bigtime_t storeTakes;
    bool finishes;
    bigtime_t endsBefore;
  } cases[] = {
      {"no store", 0, true, 1000000},  // nothing held: ended by the deadline, busy or not
      {"a store of 300 ms", 300000, true, 2000000},
      {"a store that never ends", 60000000, false, host::StopSignals::kHoldDeadline + 1000000},
  };
  for (const auto& c : cases) {
    const std::filesystem::path marker = folder / c.name;
    const Ending ending = SignalDuringAStore(c.storeTakes, marker);
    EXPECT_EQ(ending.signal, SIGTERM) << c.name;
    EXPECT_LT(ending.after, c.endsBefore) << c.name;
    if (c.storeTakes > 0) {
      EXPECT_EQ(ending.storeFinished, c.finishes) << c.name;
    }
  }
  std::filesystem::remove_all(folder);
}

// The wait status of the child, or 0 when it had not ended `within` after
// `from` (it is then killed).
int EndOf(pid_t child, bigtime_t from, bigtime_t within) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (system_time() - from > within) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 0;
    }
    snooze(5000);
  }
  return status;
}

TEST(StopSignalsTest, TheProcessHasItsDeadlineToEndInOrder) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    if (!host::StopSignals::Block(error)) _exit(3);
    [[maybe_unused]] const ssize_t written = write(ready[1], "r", 1);
    for (;;) snooze(1000000);  // busy elsewhere: the watcher ends it
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  const bigtime_t sent = system_time();
  kill(child, SIGTERM);
  const int status = EndOf(child, sent, 10000000);
  const bigtime_t took = system_time() - sent;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_GE(took, host::StopSignals::kStopDeadline) << "not ended before the main thread had its time";
}

TEST(StopSignalsTest, AHoldTakenUnderAnotherGivesNoMoreTime) {
  // A store that never ends, and stores under it one after another: the first one's bound holds.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    if (!host::StopSignals::Block(error)) _exit(3);
    const host::StopSignals::Hold endless;
    kill(getpid(), SIGTERM);
    for (;;) {
      const host::StopSignals::Hold another;
      snooze(50000);
    }
  }
  const bigtime_t start = system_time();
  const int status = EndOf(child, start, host::StopSignals::kHoldDeadline + 5000000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_LT(system_time() - start, host::StopSignals::kHoldDeadline + 1000000);
}

// Forks a child that runs `body`, handing it `tell`; what the child tells
// (two numbers) comes back with its id, for the caller to wait for.
struct Told {
  std::array<int, 2> numbers = {-1, -1};
  pid_t child = -1;
};
template <typename Body>
Told ToldByAChild(Body body) {
  Told told;
  int report[2];
  if (pipe(report) != 0) return told;
  told.child = fork();
  if (told.child == 0) {
    close(report[0]);
    body([&](std::array<int, 2> numbers) {
      [[maybe_unused]] const ssize_t written = write(report[1], numbers.data(), sizeof numbers);
    });
    _exit(0);
  }
  close(report[1]);
  if (told.child > 0 && read(report[0], told.numbers.data(), sizeof told.numbers) != ssize_t(sizeof told.numbers)) {
    told.numbers = {-1, -1};
  }
  close(report[0]);
  return told;
}

TEST(StopSignalsTest, ASignalHasArrivedBeforeTheWatcherTakesItAndAfter) {
  // Signals sent while the stop signals are blocked and nothing takes them
  // yet: Arrived names the one the watcher takes first once it runs, Take none.
  struct Case {
    const char* name;
    std::vector<int> sent;
    int arrived;  // 0: none, and the process then ends by itself
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"SIGTERM", {SIGTERM}, SIGTERM},
      {"SIGTERM, then SIGHUP", {SIGTERM, SIGHUP}, SIGHUP},
      {"SIGTERM, then SIGINT", {SIGTERM, SIGINT}, SIGINT},
      {"SIGUSR1, no stop signal", {SIGUSR1}, 0},
      {"SIGUSR1, then SIGTERM", {SIGUSR1, SIGTERM}, SIGTERM},
  };
  for (const Case& c : cases) {
    const Told told = ToldByAChild([&](auto tell) {
      sigset_t set;
      sigemptyset(&set);
      for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, signal);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      for (const int signal : c.sent) kill(getpid(), signal);
      tell({host::StopSignals::Take(), host::StopSignals::Arrived()});
      std::string error;
      if (!host::StopSignals::Block(error)) _exit(3);
      snooze(2000000);  // the watcher ends it before this is over, if anything came
    });
    ASSERT_GT(told.child, 0) << c.name;
    EXPECT_EQ(told.numbers[0], 0) << c.name << ": nothing is taken before the watcher runs";
    EXPECT_EQ(told.numbers[1], c.arrived) << c.name;
    const int status = EndOf(told.child, system_time(), 10000000);
    if (c.arrived == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.arrived) << c.name << ": status " << status;
    }
  }

  // Once the watcher has taken one, it is pending no more, and still has arrived.
  const Told told = ToldByAChild([](auto tell) {
    std::string error;
    if (!host::StopSignals::Block(error)) _exit(3);
    {
      const host::StopSignals::Hold hold;  // time to look before the watcher ends the process
      kill(getpid(), SIGINT);
      while (host::StopSignals::Take() == 0) snooze(1000);
      sigset_t pending;
      sigpending(&pending);
      tell({sigismember(&pending, SIGINT), host::StopSignals::Arrived()});
    }
    for (;;) snooze(1000000);
  });
  ASSERT_GT(told.child, 0);
  EXPECT_EQ(told.numbers[0], 0) << "taken, no longer pending";
  EXPECT_EQ(told.numbers[1], SIGINT);
  const int status = EndOf(told.child, system_time(), 10000000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
}

}  // namespace
