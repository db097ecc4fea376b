// The mount namespace of a session a test starts with `unshare -m` (where it
// lays this build's zulp over the path a daemon runs its hacks from), and
// the processes of a program in it. Other tests lay theirs over the same
// path at the same time; the namespace tells this test's apart. A mark in
// the environment would not do: a daemon may give its hacks an environment
// of its own.
#pragma once

#include "Eventually.h"
#include "ProgramRunner.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class SessionNamespace {
 public:
  // Waits until the session's process has left this process's namespace
  // for its own; false if it has not within five seconds.
  bool Await(pid_t session) {
    return Eventually([&] {
      fSpace = SpaceOf(std::to_string(session));
      return !fSpace.empty() && fSpace != SpaceOf("self");
    }, 50);
  }

  [[nodiscard]] std::vector<pid_t> ProcessesOf(const std::string& program) const {
    std::vector<pid_t> found;
    for (const pid_t pid : ::ProcessesOf(program)) {
      if (SpaceOf(std::to_string(pid)) == fSpace) found.push_back(pid);
    }
    return found;
  }

 private:
  static std::filesystem::path SpaceOf(const std::string& process) {
    std::error_code gone;
    return std::filesystem::read_symlink("/proc/" + process + "/ns/mnt", gone);
  }

  std::filesystem::path fSpace;
};
