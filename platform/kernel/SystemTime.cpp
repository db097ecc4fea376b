/*
 * Converts between microseconds and timespec for the monotonic clock.
 */
#include "SystemTime.h"

#include "Errors.h"

#include <cerrno>
#include <ctime>

bigtime_t system_time() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

status_t snooze(bigtime_t microseconds) {
  if (microseconds < 0) return B_BAD_VALUE;
  timespec delay{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
  // A signal leaves the unslept time in delay, so the next turn sleeps only the rest.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &delay, &delay) == EINTR) {
  }
  return B_OK;
}
