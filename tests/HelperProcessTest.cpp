// Helpers that misbehave: ones that never end, close their output and go on,
// ignore SIGTERM, start children of their own, or write far too much. Each
// is ended within its bounds and leaves no process behind, and zulp keeps
// only a bounded part of what it wrote.
#include "HelperProcess.h"

#include "OS.h"
#include "StopSignals.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder that holds its scripts and a shared `pids` file.
// Helper() writes scripts that append their process id there when they start, and AnyLeft() later
// looks those ids up in /proc. The folder goes in TearDown, so a test has to be done with its
// helpers by then.
class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zulp-helper-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
  }
  void TearDown() override { fs::remove_all(fFolder); }

  // A helper: a shell script that first writes the ids of its process group's members to `pids`.
  std::string Helper(const std::string& name, const std::string& body) {
    const fs::path path = fFolder / name;
    // The temporary stream closes at the end of this statement; a script still open for writing
    // could not be executed. `$$` stays valid when the body uses `exec`, which replaces the shell
    // but keeps its process id.
    std::ofstream(path) << "#!/bin/sh\necho $$ >> " << (fFolder / "pids").string() << "\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // Whether any process the helpers wrote down still runs (a zombie that
  // nobody has reaped yet has ended).
  bool AnyLeft() const {
    std::ifstream in(fFolder / "pids");
    // Ends at the first failed read, so a missing or empty `pids` gives false just as ended
    // helpers do.
    for (pid_t pid = 0; in >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string id, name, state;
      // The first three fields are the id, the name in brackets and the state. Splitting at blanks
      // works because names such as (sh) and (sleep) have none. A process already gone has no stat
      // file, so the read fails and it counts as ended.
      if (stat >> id >> name >> state && state != "Z" && state != "X") return true;
    }
    return false;
  }

  fs::path fFolder;
};

TEST_F(HelperProcessTest, OneThatDoesNotEndIsEndedAtItsTimeAndLeavesNothing) {
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"hangs", "sleep 60"},
      {"closes its output and goes on", "exec >&- 2>&-\nsleep 60"},
      {"ignores SIGTERM", "trap '' TERM\nwhile :; do sleep 1; done"},
      {"leaves a child of its own", "sleep 60 &\necho $! >> " + (fFolder / "pids").string() + "\nwait"},
  };
  for (const auto& c : cases) {
    host::HelperLimits limits;
    limits.time = 500000;
    const bigtime_t start = system_time();
    const host::HelperRun run = host::RunHelper(Helper("helper", c.body), {}, {}, limits);
    const bigtime_t took = system_time() - start;
    EXPECT_TRUE(run.started) << c.name << ": " << run.problem;
    EXPECT_TRUE(run.timedOut) << c.name;
    EXPECT_EQ(run.Outcome(), "did not finish within 0.5 s, and was ended") << c.name;
    EXPECT_FALSE(run.Succeeded()) << c.name;
    // Half a second for the limit, then the grace, then half a second of slack for a busy machine.
    EXPECT_LT(took, limits.time + limits.endGrace + 500000) << c.name;
    snooze(50000);
    EXPECT_FALSE(AnyLeft()) << c.name << ": a process of the helper's is left running";
    // Scripts append to this file, so ids of one case would otherwise be looked up again in the
    // next, when the system may have reused them.
    fs::remove(fFolder / "pids");
  }
}

TEST_F(HelperProcessTest, WhatItWritesIsBoundedAndItsComplaintIsOneLine) {
  host::HelperLimits limits;
  // The script writes 5,000,000 bytes against a limit of 1000 and must still reach its `exit 3`.
  // That needs the surplus to be read and dropped, since a full pipe that nobody reads would block
  // `head`.
  limits.outputBytes = 1000;
  const host::HelperRun run = host::RunHelper(
      Helper("chatty", "head -c 5000000 /dev/zero\n"
                       "printf 'the first line\\nand then a flood\\n' >&2\nhead -c 3000000 /dev/zero >&2\nexit 3"),
      {}, {}, limits);
  ASSERT_TRUE(run.started) << run.problem;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.output.size(), 1000u);
  EXPECT_TRUE(run.outputCut);
  // The complaint keeps its line end, while Outcome() gives the same line without it.
  EXPECT_EQ(run.complaint, "the first line\n");
  EXPECT_EQ(run.Outcome(), "failed with status 3: the first line");
}

TEST_F(HelperProcessTest, OneThatIsNotThereSaysWhy) {
  const host::HelperRun missing = host::RunHelper((fFolder / "nowhere").string(), {});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.Outcome().find("could not be started"), std::string::npos) << missing.Outcome();
  const host::HelperRun good = host::RunHelper(Helper("good", "echo picture"), {}, {}, {2000000, 100, 100000});
  EXPECT_TRUE(good.Succeeded()) << good.Outcome();
  EXPECT_EQ(good.output, "picture\n");
}

TEST_F(HelperProcessTest, ItsOutcomeSaysHowItEnded) {
  // Longer than the 200 characters kept of a complaint, so the case that prints it expects exactly
  // the first 200 in the outcome.
  const std::string longLine(500, 'x');
  const struct {
    std::string body;
    bool succeeded;
    std::string outcome;  // unless it succeeded
    bigtime_t time;
  } cases[] = {
      {"exit 0", true, "", 2000000},
      {"echo 'said, and no failure' >&2\nexit 0", true, "", 2000000},
      {"exit 3", false, "failed with status 3", 2000000},
      {"echo >&2\necho 'the second line' >&2\nexit 4", false, "failed with status 4", 2000000},  // an empty first line
      {"kill -KILL $$", false, "was ended by signal 9", 2000000},
      {"printf " + longLine + " >&2\nexit 1", false, "failed with status 1: " + longLine.substr(0, 200), 2000000},
      {"sleep 60", false, "did not finish within 0.25 s, and was ended", 250000},
  };
  for (const auto& c : cases) {
    host::HelperLimits limits;
    limits.time = c.time;
    const host::HelperRun run = host::RunHelper(Helper("helper", c.body), {}, {}, limits);
    ASSERT_TRUE(run.started) << c.body << ": " << run.problem;
    EXPECT_EQ(run.Succeeded(), c.succeeded) << c.body;
    if (!c.succeeded) {
      EXPECT_EQ(run.Outcome(), c.outcome) << c.body;
    }
    EXPECT_LE(run.complaint.size(), 200u) << c.body;
  }
}

TEST_F(HelperProcessTest, OneEndedAtItsTimeHasItsGraceToFinish) {
  host::HelperLimits limits;
  limits.time = 300000;
  // The shell runs its trap only once the current `sleep 0.05` is over, so the script needs a
  // moment after SIGTERM. Exit status 5 shows that it got that moment, and timedOut stays true
  // although the script exited by itself.
  limits.endGrace = 5000000;
  const host::HelperRun run =
      host::RunHelper(Helper("tidy", "trap 'exit 5' TERM\nwhile :; do sleep 0.05; done"), {}, {}, limits);
  EXPECT_TRUE(run.timedOut);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 5) << "status " << run.status;
}

// Run from a process of its own that takes stop signals as zulp does and
// holds back their deadline meanwhile, so that it can tell what it got back.
TEST_F(HelperProcessTest, AStopSignalEndsItAtOnce) {
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    close(told[0]);
    std::string error;
    if (!host::StopSignals::Block(error)) _exit(3);
    const host::StopSignals::Hold hold;
    host::HelperLimits limits;
    // Thirty seconds, far above the two allowed below, so that running out of time cannot pass for
    // the signal's work.
    limits.time = 30000000;
    const bigtime_t start = system_time();
    const host::HelperRun run = host::RunHelper(Helper("long", "exec sleep 60"), {}, {}, limits);
    const int said[3] = {run.signal, run.timedOut ? 1 : 0, int((system_time() - start) / 1000)};
    [[maybe_unused]] const ssize_t written = write(told[1], said, sizeof said);
    // Leaves without unwinding: the forked copy must not go on into TearDown and the rest of the
    // suite.
    _exit(0);
  }
  // With this copy of the write end closed, the read below returns 0 if the runner dies without
  // reporting, instead of waiting forever.
  close(told[1]);
  // Waits up to five seconds for the script to record itself, so that the signal arrives while a
  // helper is running.
  for (int i = 0; i < 500 && !fs::exists(fFolder / "pids"); ++i) snooze(10000);
  snooze(20000);
  kill(runner, SIGTERM);
  int said[3] = {};
  const ssize_t got = read(told[0], said, sizeof said);
  close(told[0]);
  int status = 0;
  waitpid(runner, &status, 0);
  ASSERT_EQ(got, ssize_t(sizeof said)) << "RunHelper did not come back before the signal's deadline";
  EXPECT_EQ(said[0], SIGTERM);
  EXPECT_EQ(said[1], 0) << "ended by the signal, not by its time";
  EXPECT_LT(said[2], 2000) << "milliseconds it ran";
  EXPECT_FALSE(AnyLeft());
}

TEST_F(HelperProcessTest, ItDoesNotOutliveTheProcessThatRanIt) {
  // The orphan comes to this process, which waits for it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    host::RunHelper(Helper("long", "exec sleep 60"), {}, {}, {30000000, 0, 100000});
    _exit(0);
  }
  pid_t helper = 0;
  for (int i = 0; i < 500 && helper == 0; ++i) {
    snooze(10000);
    std::ifstream(fFolder / "pids") >> helper;
  }
  // SIGKILL cannot be caught, so the runner gets no chance to end its helper itself.
  kill(runner, SIGKILL);
  int status = 0;
  waitpid(runner, &status, 0);
  // Must come before the next wait: waitpid with an id of 0 would wait for any child in this
  // process group.
  ASSERT_GT(helper, 0);
  // A helper that lived on would hold this up until its sleep ended, and then show a normal exit
  // instead of SIGKILL.
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  // The setting belongs to the whole process, so it is taken back before other tests run.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
