// Stop signals as events: a signal ends the process by that signal within
// its deadline whatever the process is doing, unless a store holds it back,
// and then only as long as the hold's own bound.
#include "StopSignals.h"

#include "OS.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace
