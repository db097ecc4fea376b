// Waiting in a test for what another thread or process brings about.
#pragma once

#include "OS.h"

#include <functional>

// Whether the condition holds within about that many tenths of a second,
// looked at every tenth.
inline bool Eventually(const std::function<bool()>& condition, int tenthsOfSeconds) {
  for (int i = 0; i < tenthsOfSeconds; ++i) {
    if (condition()) return true;
    snooze(100000);
  }
  return condition();
}
