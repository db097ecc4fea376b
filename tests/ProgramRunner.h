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
#include <functional>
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

// The names in a folder.
inline std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The processes running the program now (zombies not counted), by their
// ids; with `marked`, only those whose environment holds that variable.
inline std::vector<pid_t> ProcessesOf(const std::string& program, const std::string& marked = {}) {
  std::error_code failed;
  // A program only another mount namespace holds is named as it is there.
  std::filesystem::path wanted = std::filesystem::canonical(program, failed);
  if (failed) wanted = program;
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) != wanted || unreadable) continue;
    if (!marked.empty()) {
      const std::string environment = ReadWholeFile(entry.path() / "environ");
      if (environment.find(std::string(1, '\0') + marked + '\0') == std::string::npos &&
          environment.rfind(marked + '\0', 0) != 0) {
        continue;
      }
    }
    std::ifstream stat(entry.path() / "stat");
    std::string id, command, state;
    if (stat >> id >> command >> state && state != "Z") found.push_back(pid_t(std::stol(name)));
  }
  return found;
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
  // A program a failed assertion left running is ended with the test.
  ~ProgramRunner() {
    for (const pid_t child : fRunning) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    std::filesystem::remove_all(fRoot);
  }

  [[nodiscard]] const std::filesystem::path& Root() const { return fRoot; }
  [[nodiscard]] std::filesystem::path Work() const { return fRoot / "work"; }
  [[nodiscard]] std::filesystem::path SettingsFile() const { return fRoot / "config" / "zulp" / "Zulp.settings"; }

  // Variables set for the program; an empty value removes one. The program
  // runs without the suite's leak suppressions: a sanitizer build of zulp
  // must be usable by hand.
  std::map<std::string, std::string> environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"LSAN_OPTIONS", ""}};

  // Called in the child just before exec, once its output and error go to
  // the runner's files: to send them elsewhere, or close them. Only calls
  // that are safe after fork (dup2, open, close).
  std::function<void()> beforeExec;

  pid_t Start(const std::string& program, const std::vector<std::string>& arguments) {
    // Everything the child needs is made before fork: a child of a process
    // with threads may only call what is safe after it.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry = *variable;
      const size_t equals = entry.find('=');
      if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    variables["XDG_CONFIG_HOME"] = (fRoot / "config").string();
    // What tells this runner's programs, and what they start, from other tests'.
    variables["ZULP_TEST_RUN"] = fRoot.string();
    // An instrumented image started by itself finds its sanitizer runtime late.
    variables["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        variables.erase(name);
      } else {
        variables[name] = value;
      }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string work = Work().string(), out = (fRoot / "stdout").string(), err = (fRoot / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(work.c_str()) != 0) _exit(126);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      if (beforeExec) beforeExec();
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (child > 0) fRunning.insert(child);
    return child;
  }

  // Waits for the program, at most `seconds`: one still running then is
  // killed and reported as ended by SIGKILL, so that a test of something
  // that must end never hangs.
  ProgramResult Finish(pid_t child, double seconds = 120) { return FinishWithin(child, seconds); }

  ProgramResult FinishWithin(pid_t child, double seconds) {
    fRunning.erase(child);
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

  // The program's processes this runner started, and those they started, running now.
  [[nodiscard]] std::vector<pid_t> Running(const std::string& program) const {
    return ProcessesOf(program, "ZULP_TEST_RUN=" + fRoot.string());
  }

  [[nodiscard]] std::set<std::string> WorkFiles() const { return FilesIn(Work()); }
  // What the program last started has written to its error output so far.
  [[nodiscard]] std::string ErrSoFar() const { return ReadWholeFile(fRoot / "stderr"); }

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
  std::set<pid_t> fRunning;  // started and not yet waited for
  int fWaitStatus = 0;
};
