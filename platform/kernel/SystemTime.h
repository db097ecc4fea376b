// Time on the monotonic clock, in microseconds.
#pragma once

#include "SupportDefs.h"

// Microseconds since an arbitrary fixed point (the machine's boot).
bigtime_t system_time();

// Sleeps for the given number of microseconds.
status_t snooze(bigtime_t microseconds);
