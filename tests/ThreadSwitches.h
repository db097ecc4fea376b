// How often a thread of another process has been put on a processor or
// taken off one, from /proc: a thread that waits and is never woken adds
// nothing, whatever the machine's load.
#pragma once

#include "Eventually.h"
#include "OS.h"
#include "ProgramRunner.h"

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

// The context switches of the process's thread of that name (its first);
// -1 when it has none.
inline long ThreadSwitches(pid_t process, const std::string& name) {
  std::error_code failed;
  const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
    if (ReadWholeFile(task.path() / "comm") != name + "\n") continue;
    std::istringstream status(ReadWholeFile(task.path() / "status"));
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
      long count = 0;
      if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &count) == 1 ||
          std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &count) == 1) {
        switches += count;
      }
    }
    return switches;
  }
  return -1;
}

// Whether the thread is switched in again within a second: it runs on.
inline bool SwitchesOn(pid_t process, const std::string& name) {
  const long before = ThreadSwitches(process, name);
  return Eventually([&] { return ThreadSwitches(process, name) > before; }, 10);
}

// Waits, for about half a minute at most, until the thread goes half a
// second without a switch; its count then, or -1 when it never did.
inline long SwitchesOnceStill(pid_t process, const std::string& name) {
  long now = -1;
  const bool still = Eventually(
      [&] {
        const long before = ThreadSwitches(process, name);
        snooze(500000);
        now = ThreadSwitches(process, name);
        return now >= 0 && now == before;
      },
      50);
  return still ? now : -1;
}

// Whether the thread goes still (as SwitchesOnceStill waits for) and is then
// not switched in once over a second: it is held, not merely between frames.
inline bool StaysStill(pid_t process, const std::string& name) {
  const long switches = SwitchesOnceStill(process, name);
  if (switches < 0) return false;
  snooze(1000000);
  return ThreadSwitches(process, name) == switches;
}
