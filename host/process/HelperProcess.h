// Runs a helper program directly, without a shell, and waits for it: the
// picture helpers that take the screen before saving. posix_spawn, not
// fork: a child of a process with threads may run nothing but what is safe
// after fork, so the arguments, the environment and the signal state are
// all made ready before. The helper starts with no signal blocked and the
// stop signals at their defaults; a stop signal that comes meanwhile ends
// the helper too.
#pragma once

#include <string>
#include <vector>

namespace host {

struct HelperRun {
  bool started = false;
  int status = 0;       // the wait status, once it ended
  int signal = 0;       // the stop signal that came meanwhile, or 0
  std::string problem;  // why it could not be started
  [[nodiscard]] bool Succeeded() const;
  // "failed with status N" or "was ended by signal N".
  [[nodiscard]] std::string Outcome() const;
};

// `program` is a path, or a name looked up in $PATH. Standard output and
// error go to the given descriptors (-1: zulp's own); `environment` empty
// means zulp's own.
HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment = {}, int output = -1, int errors = -1);

}  // namespace host
