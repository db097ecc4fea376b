// The processes zulp starts: found as a shell finds a program, started with
// the name, words and environment given, no signal blocked or ignored, in a
// process group of their own that is ended whole, and ended when zulp ends
// or the ChildProcess goes.
#include "ChildProcess.h"

#include "OS.h"
#include "PlantedFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using planted::Contents;

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zulp-child-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
  }
  void TearDown() override { fs::remove_all(fFolder); }

  // A file in the test's folder, with the given mode.
  std::string File(const std::string& name, const std::string& text, fs::perms mode) const {
    const fs::path path = fFolder / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, mode);
    return path.string();
  }
  std::string Script(const std::string& name, const std::string& body) const {
    return File(name, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
  }
  // Starts the setup with its standard output into the file `out`.
  bool StartInto(host::ChildProcess& child, host::ChildProcess::Setup setup, const std::string& out,
                 std::string& problem) const {
    const int file = open((fFolder / out).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    setup.output = file;
    const bool started = child.Start(setup, problem);
    close(file);
    return started;
  }
  // Waits for the child to end by itself; its wait status.
  static int EndedStatus(host::ChildProcess& child) {
    pollfd ended = {child.Descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 10000), 1) << "it ends by itself";
    int status = -1;
    EXPECT_TRUE(child.Reap(status));
    return status;
  }
  // Whether the process runs (a zombie has ended).
  static bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return stat >> id >> name >> state && state != "Z" && state != "X";
  }

  fs::path fFolder;
};

TEST_F(ChildProcessTest, TheProgramIsFoundAsAShellFindsIt) {
  const std::string first = (fFolder / "first").string(), second = (fFolder / "second").string();
  File("first/tool", "not a program", fs::perms::owner_read | fs::perms::owner_write);
  const std::string tool = Script("second/tool", "true");
  const std::string here = Script("here/tool", "true");
  const struct {
    const char* program;
    std::string path;  // "unset": no PATH at all
    std::string found;
  } cases[] = {
      {"tool", first + ":" + second, tool},  // a file that cannot be run is passed over
      {"tool", first, ""},
      {"tool", "/nowhere:" + first + ":", "./tool"},  // an empty folder is the current one
      {"tool", ":" + second, "./tool"},
      {"sh", "unset", "/usr/bin/sh"},
      {"no-such-program-anywhere", "/usr/bin:/bin", ""},
      {"./tool", "", "./tool"},  // a path is taken as it is
      {"/bin/nowhere", second, "/bin/nowhere"},
  };
  const fs::path before = fs::current_path();
  fs::current_path(fFolder / "here");
  for (const auto& c : cases) {
    EXPECT_EQ(host::FindProgram(c.program, c.path == "unset" ? nullptr : c.path.c_str()), c.found)
        << c.program << " in " << c.path;
  }
  fs::current_path(before);
}

TEST_F(ChildProcessTest, AVariableSetAnewReplacesItsOldValueOnly) {
  setenv("ZULP_CHILD", "old", 1);
  setenv("ZULP_CHILD_OTHER", "kept", 1);
  setenv("ZULP_CHILDREN", "kept too", 1);
  const std::vector<std::string> environment = host::EnvironmentWith("ZULP_CHILD", "new");
  auto count = [&](const std::string& variable) { return std::count(environment.begin(), environment.end(), variable); };
  EXPECT_EQ(count("ZULP_CHILD=new"), 1);
  EXPECT_EQ(count("ZULP_CHILD=old"), 0);
  EXPECT_EQ(count("ZULP_CHILD_OTHER=kept"), 1);
  EXPECT_EQ(count("ZULP_CHILDREN=kept too"), 1);
  EXPECT_EQ(count("PATH=" + std::string(std::getenv("PATH"))), 1);
  unsetenv("ZULP_CHILD");
  unsetenv("ZULP_CHILD_OTHER");
  unsetenv("ZULP_CHILDREN");
}

TEST_F(ChildProcessTest, AChildGetsItsNameWordsAndEnvironment) {
  // cat, under a name of the test's own, shows the words and the environment it was started with.
  fs::create_directories(fFolder / "bin");
  fs::create_symlink("/bin/cat", fFolder / "bin" / "probe");
  const std::string path = (fFolder / "bin").string() + ":/usr/bin:/bin";
  using namespace std::string_literals;
  const std::string shown = "/proc/self/cmdline\0/proc/self/environ\0ZULP_CHILD=given\0PATH="s + path + "\0"s;
  for (const std::string name : {"", "called-so"}) {
    host::ChildProcess child;
    host::ChildProcess::Setup setup;
    setup.program = "probe";  // found in the PATH it is given, not in the test's
    setup.name = name;
    setup.arguments = {"/proc/self/cmdline", "/proc/self/environ"};
    setup.environment = {"ZULP_CHILD=given", "PATH=" + path};
    std::string problem;
    ASSERT_TRUE(StartInto(child, setup, "said", problem)) << problem;
    const int status = EndedStatus(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(Contents(fFolder / "said"), (name.empty() ? "probe"s : name) + "\0"s + shown) << name;
  }
}

TEST_F(ChildProcessTest, WhatCannotBeRunIsNotStartedAndSaysWhy) {
  File("plain", "text", fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    std::string program;
    const char* problem;
  } cases[] = {
      {"no-such-program-anywhere", "No such file or directory"},
      {"plain", "No such file or directory"},  // by name: no program of that name in the PATH
      {(fFolder / "plain").string(), "Permission denied"},
      {File("text", "text", fs::perms::owner_all), "Exec format error"},
      {fFolder.string(), "Permission denied"},
  };
  for (const auto& c : cases) {
    host::ChildProcess child;
    host::ChildProcess::Setup setup;
    setup.program = c.program;
    setup.environment = {"PATH=" + fFolder.string()};
    std::string problem;
    EXPECT_FALSE(child.Start(setup, problem)) << c.program;
    EXPECT_EQ(problem, c.problem) << c.program;
    EXPECT_FALSE(child.Running()) << c.program;
  }
}

TEST_F(ChildProcessTest, AChildStartsWithNoSignalBlockedOrIgnored) {
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ignore, &saved);

  host::ChildProcess child;
  host::ChildProcess::Setup setup;
  setup.program = "/bin/cat";
  setup.arguments = {"/proc/self/status"};
  std::string problem;
  const bool started = StartInto(child, setup, "status", problem);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGUSR2, &saved, nullptr);
  ASSERT_TRUE(started) << problem;
  EndedStatus(child);

  // The C library keeps a few signals for itself, which no program sets: whatever
  // zulp's own parent left of those is left.
  uint64_t reserved = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) reserved |= uint64_t(1) << (signal - 1);
  }
  const std::string status = Contents(fFolder / "status");
  for (const char* line : {"\nSigBlk:\t", "\nSigIgn:\t"}) {
    const size_t at = status.find(line);
    ASSERT_NE(at, std::string::npos) << status;
    const uint64_t signals = std::stoull(status.substr(at + std::strlen(line), 16), nullptr, 16);
    EXPECT_EQ(signals & ~reserved, 0u) << line + 1 << std::hex << signals;
  }
}

TEST_F(ChildProcessTest, ItsWholeGroupIsEndedAndMadeToEndWhenItWillNot) {
  const struct {
    const char* name;
    std::string body;
    int signal;      // what End asks with
    int endedBy;     // the child's own end
    bigtime_t grace;
  } cases[] = {
      {"ends when asked", "sleep 60 &\necho $! > grandchild\nwait", SIGTERM, SIGTERM, 5000000},
      {"asked with another signal", "sleep 60 &\necho $! > grandchild\nwait", SIGHUP, SIGHUP, 5000000},
      // Its child ignores the signal too: both are killed.
      {"will not end", "trap '' TERM\nsleep 60 &\necho $! > grandchild\nwhile :; do wait; done", SIGTERM, SIGKILL,
       200000},
  };
  for (const auto& c : cases) {
    fs::remove(fFolder / "grandchild");
    host::ChildProcess child;
    host::ChildProcess::Setup setup;
    setup.program = Script("group", "cd " + fFolder.string() + "\n" + c.body);
    std::string problem;
    ASSERT_TRUE(child.Start(setup, problem)) << problem;
    EXPECT_EQ(getpgid(child.Pid()), child.Pid()) << c.name << ": a group of its own";
    pid_t grandchild = 0;
    for (int i = 0; i < 500 && grandchild == 0; ++i) {
      snooze(10000);
      std::istringstream(Contents(fFolder / "grandchild")) >> grandchild;
    }
    ASSERT_GT(grandchild, 0) << c.name;
    const int status = child.End(c.grace, c.signal);
    EXPECT_TRUE(WIFSIGNALED(status)) << c.name << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), c.endedBy) << c.name;
    EXPECT_FALSE(child.Running()) << c.name;
    for (int i = 0; i < 500 && Runs(grandchild); ++i) snooze(10000);
    EXPECT_FALSE(Runs(grandchild)) << c.name << ": its own child is left running";
  }
}

TEST_F(ChildProcessTest, OneGoneOutOfScopeIsEndedAndOneReapedElsewhereHasEnded) {
  pid_t pid = 0;
  {
    host::ChildProcess child;
    host::ChildProcess::Setup setup;
    setup.program = "/bin/sleep";
    setup.arguments = {"60"};
    std::string problem;
    ASSERT_TRUE(child.Start(setup, problem)) << problem;
    pid = child.Pid();
    EXPECT_TRUE(Runs(pid));
  }
  EXPECT_EQ(kill(pid, 0), -1) << "ended and reaped";
  EXPECT_EQ(errno, ESRCH);

  host::ChildProcess child;
  host::ChildProcess::Setup setup;
  setup.program = "/bin/true";
  std::string problem;
  ASSERT_TRUE(child.Start(setup, problem)) << problem;
  int status = -1;
  ASSERT_EQ(waitpid(child.Pid(), &status, 0), child.Pid());
  EXPECT_TRUE(child.Reap(status)) << "no longer a child to wait for";
  EXPECT_FALSE(child.Running());
}

TEST_F(ChildProcessTest, OneWithADeathSignalEndsWhenTheProcessThatStartedItDoes) {
  // The orphan comes to this process, which waits for it.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    host::ChildProcess child;
    host::ChildProcess::Setup setup;
    setup.program = "/bin/sleep";
    setup.arguments = {"60"};
    setup.deathSignal = SIGHUP;
    std::string problem;
    const pid_t pid = child.Start(setup, problem) ? child.Pid() : 0;
    [[maybe_unused]] const ssize_t written = write(told[1], &pid, sizeof pid);
    _exit(0);  // no destructor: the death signal alone ends it
  }
  close(told[1]);
  pid_t orphan = 0;
  ASSERT_EQ(read(told[0], &orphan, sizeof orphan), ssize_t(sizeof orphan));
  close(told[0]);
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  ASSERT_GT(orphan, 0);
  ASSERT_EQ(waitpid(orphan, &status, 0), orphan);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
