// A process zulp starts: directly, without a shell, in a process group of
// its own, and ended with zulp whatever ends zulp (the parent-death signal,
// should zulp itself be killed). fork, not posix_spawn, for that signal: the
// child of a process with threads may run only what is safe after fork, so
// the words, the environment and the program's path are all made ready
// before, and the child only sets its signals and descriptors and runs the
// program. It starts with no signal blocked and every signal at its default.
#pragma once

#include "OS.h"

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

class ChildProcess {
 public:
  struct Setup {
    std::string program;                    // a path, or a name looked up in $PATH
    std::string name;                       // what it is called (its argv[0]); empty: the program
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // NAME=VALUE each; empty: zulp's own
    int deathSignal = 0;                    // what it gets when zulp ends
    int output = -1, errors = -1;           // its standard output and error; -1: zulp's own
  };

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is ended (End with no grace).
  ~ChildProcess();

  // False with the reason when it could not be started.
  bool Start(const Setup& setup, std::string& problem);

  [[nodiscard]] pid_t Pid() const { return fPid; }
  // Readable once the child has ended (a pidfd), or -1.
  [[nodiscard]] int Descriptor() const { return fDescriptor; }
  [[nodiscard]] bool Running() const { return fPid > 0 && !fEnded; }

  // Takes its wait status if it has ended; false while it runs.
  bool Reap(int& status);
  // Sends the signal to its process group.
  void Signal(int signal) const;
  // The signal (SIGTERM unless told) to its group, then SIGKILL after
  // `grace` if it has not ended; waits for it. Its wait status.
  int End(bigtime_t grace, int signal = SIGTERM);

 private:
  pid_t fPid = -1;
  int fDescriptor = -1;
  bool fEnded = false;
  int fStatus = 0;
};

// This process's environment with one variable set anew ("NAME=VALUE"
// each), for a child that is to see it otherwise.
[[nodiscard]] std::vector<std::string> EnvironmentWith(const std::string& name, const std::string& value);

// The program's path: itself when it names one, else the first executable
// of that name in $PATH; empty when there is none.
[[nodiscard]] std::string FindProgram(const std::string& program, const char* path);

}  // namespace host
