// A timer descriptor (timerfd) that goes off once: what a thread that waits
// in poll or epoll wakes for at a time of its own.
#pragma once

#include "SupportDefs.h"

// Makes `timer` go off `wait` microseconds from now, in place of any time it
// was armed for before; a wait of 0 or less goes off at once (a timerfd told
// 0 would be disarmed instead). False when the kernel refuses.
bool ArmOneShotTimer(int timer, bigtime_t wait);

// Takes the timer's going off, so that its descriptor polls readable no more.
void ClearOneShotTimer(int timer);
