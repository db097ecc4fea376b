// Helpers that misbehave: ones that never end, close their output and go on,
// ignore SIGTERM, start children of their own, or write far too much. Each
// is ended within its bounds and leaves no process behind, and zulp keeps
// only a bounded part of what it wrote.
#include "HelperProcess.h"

#include "OS.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zulp-helper-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
  }
  void TearDown() override { fs::remove_all(fFolder); }

  // A helper: a shell script that first writes the ids of its process group's members to `pids`.
  std::string Helper(const std::string& name, const std::string& body) {
    const fs::path path = fFolder / name;
    std::ofstream(path) << "#!/bin/sh\necho $$ >> " << (fFolder / "pids").string() << "\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // Whether any process the helpers wrote down still runs (a zombie that
  // nobody has reaped yet has ended).
  bool AnyLeft() const {
    std::ifstream in(fFolder / "pids");
    for (pid_t pid = 0; in >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string id, name, state;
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
    EXPECT_LT(took, limits.time + limits.endGrace + 500000) << c.name;
    snooze(50000);
    EXPECT_FALSE(AnyLeft()) << c.name << ": a process of the helper's is left running";
    fs::remove(fFolder / "pids");
  }
}

TEST_F(HelperProcessTest, WhatItWritesIsBoundedAndItsComplaintIsOneLine) {
  host::HelperLimits limits;
  limits.outputBytes = 1000;
  const host::HelperRun run = host::RunHelper(
      Helper("chatty", "head -c 5000000 /dev/zero\n"
                       "printf 'the first line\\nand then a flood\\n' >&2\nhead -c 3000000 /dev/zero >&2\nexit 3"),
      {}, {}, limits);
  ASSERT_TRUE(run.started) << run.problem;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.output.size(), 1000u);
  EXPECT_TRUE(run.outputCut);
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

}  // namespace
