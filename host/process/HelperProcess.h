// Runs a helper program and waits for it, within bounds: the picture
// helpers that take the screen before saving. It runs as a ChildProcess
// (its own process group, ended with zulp), for at most a time limit, past
// which it is ended (SIGTERM, then SIGKILL shortly after); a stop signal
// that comes meanwhile ends it at once. Its standard output is kept up to a
// bound, its standard error only as far as its first line: neither can
// fill zulp's memory or flood zulp's own standard error.
#pragma once

#include "OS.h"

#include <string>
#include <vector>

namespace host {

struct HelperLimits {
  bigtime_t time = 2000000;   // the helper's time, from its start
  size_t outputBytes = 0;     // what of its standard output is kept
  bigtime_t endGrace = 100000;  // how long it has to end when asked
};

struct HelperRun {
  bool started = false;
  bool timedOut = false;   // it was ended at the time limit
  bigtime_t timeLimit = 0;  // which that was
  int status = 0;          // the wait status, once it ended
  int signal = 0;          // the stop signal that came meanwhile, or 0
  std::string problem;     // why it could not be started
  std::string output;      // its standard output, up to the bound
  bool outputCut = false;  // it wrote more than the bound
  std::string complaint;   // the first line it wrote on its standard error
  [[nodiscard]] bool Succeeded() const;
  // "failed with status N: COMPLAINT", "was ended by signal N", "did not
  // finish within 10 s, and was ended", "could not be started: REASON".
  [[nodiscard]] std::string Outcome() const;
};

// `program` is a path, or a name looked up in $PATH (the environment's, when
// one is given); `environment` empty means zulp's own.
HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment = {}, const HelperLimits& limits = {});

}  // namespace host
