// A shell command run by a test with a bound on its time: in a process
// group of its own, which is killed whole when the time is up, so that
// neither the command nor what it started outlives the wait.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// True when the command ended within the time with status 0.
inline bool RunBounded(const std::string& command, double seconds = 30) {
  const char* words[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setpgid(0, 0);
    execv("/bin/sh", const_cast<char* const*>(words));
    _exit(127);
  }
  setpgid(child, child);  // as the child does, whichever comes first
  int status = 0;
  for (int waited = 0; waited < int(seconds * 100); ++waited) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  kill(-child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}
