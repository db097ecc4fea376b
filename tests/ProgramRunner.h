// Runs a program as a user would, in a work folder of the test's own, with
// the test's own configuration home, and collects its status and output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out, err;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramRunner {
 public:
  ProgramRunner() {
    char pattern[] = "/tmp/zulp-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) fRoot = pattern;
    std::filesystem::create_directories(Work());
    std::filesystem::create_directories(fRoot / "config");
    // Readable by a user of the test's own too.
    std::filesystem::permissions(fRoot, std::filesystem::perms::all);
  }
  ~ProgramRunner() { std::filesystem::remove_all(fRoot); }

  [[nodiscard]] const std::filesystem::path& Root() const { return fRoot; }
  [[nodiscard]] std::filesystem::path Work() const { return fRoot / "work"; }
  [[nodiscard]] std::filesystem::path SettingsFile() const { return fRoot / "config" / "zulp" / "Zulp.settings"; }

  // Variables set for the program; an empty value removes one. The program
  // runs without the suite's leak suppressions: a sanitizer build of zulp
  // must be usable by hand.
  std::map<std::string, std::string> environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"LSAN_OPTIONS", ""}};

  pid_t Start(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string out = (fRoot / "stdout").string(), err = (fRoot / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(Work().c_str()) != 0) _exit(126);
      setenv("XDG_CONFIG_HOME", (fRoot / "config").c_str(), 1);
      // An instrumented image started by itself finds its sanitizer runtime late.
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      for (const auto& [name, value] : environment) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return child;
  }

  ProgramResult Finish(pid_t child) {
    waitpid(child, &fWaitStatus, 0);
    return Collect();
  }

  // As Finish, but a program still running after the time is killed and
  // reported as ended by SIGKILL: a test of something that must end never hangs.
  ProgramResult FinishWithin(pid_t child, double seconds) {
    for (int waited = 0; waited < int(seconds * 100); ++waited) {
      if (waitpid(child, &fWaitStatus, WNOHANG) == child) return Collect();
      usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &fWaitStatus, 0);
    return Collect();
  }

  ProgramResult Run(const std::string& program, const std::vector<std::string>& arguments) {
    return Finish(Start(program, arguments));
  }

  [[nodiscard]] std::set<std::string> WorkFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Work())) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  ProgramResult Collect() const {
    ProgramResult result;
    if (WIFEXITED(fWaitStatus)) result.status = WEXITSTATUS(fWaitStatus);
    if (WIFSIGNALED(fWaitStatus)) result.signal = WTERMSIG(fWaitStatus);
    result.out = ReadWholeFile(fRoot / "stdout");
    result.err = ReadWholeFile(fRoot / "stderr");
    return result;
  }

  std::filesystem::path fRoot;
  int fWaitStatus = 0;
};
