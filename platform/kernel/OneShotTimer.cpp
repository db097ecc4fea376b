/*
 * Arms and drains a timerfd for a polling thread.
 */
#include "OneShotTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

bool ArmOneShotTimer(int timer, bigtime_t wait) {
  wait = std::max<bigtime_t>(wait, 1);
  itimerspec due{};
  due.it_value.tv_sec = time_t(wait / 1000000);
  // The remainder becomes nanoseconds: 1500000 gives 1 s and 500000000 ns.
  due.it_value.tv_nsec = long(wait % 1000000) * 1000;
  return timerfd_settime(timer, 0, &due, nullptr) == 0;
}

void ClearOneShotTimer(int timer) {
  uint64_t expirations = 0;
  // Reading the count resets it.
  [[maybe_unused]] const ssize_t got = read(timer, &expirations, sizeof expirations);
}
