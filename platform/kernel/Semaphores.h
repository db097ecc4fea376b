// Counting semaphores. Waits with a time-out run on the monotonic clock, and
// the waiting thread's timer slack is made as small as the kernel allows, so
// a timed wait oversleeps by microseconds rather than the default 50.
#pragma once

#include "SupportDefs.h"

enum : uint32 {
  B_CAN_INTERRUPT = 0x01,
  B_TIMEOUT = 0x08,            // the time-out is relative to the call
  B_RELATIVE_TIMEOUT = 0x08,
  B_ABSOLUTE_TIMEOUT = 0x10,   // the time-out is a system_time() value
};

struct sem_info {
  sem_id sem;
  char name[B_OS_NAME_LENGTH];
  int32 count;
};

// Returns the new semaphore's id (positive) or B_BAD_VALUE for a negative count.
sem_id create_sem(int32 count, const char* name);

// Deletes the semaphore; every thread waiting on it returns B_BAD_SEM_ID.
status_t delete_sem(sem_id sem);

// Adds count (1 for release_sem) and wakes the waiters. B_BAD_VALUE for a
// count of 0 or less, or one that would take the semaphore's past INT32_MAX
// (the count is then as it was).
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);

status_t acquire_sem(sem_id sem);
// B_OK once count units were taken; B_TIMED_OUT when the time-out passed;
// B_WOULD_BLOCK for a relative time-out of 0 or less that cannot be met at
// once; B_BAD_SEM_ID for an unknown or deleted semaphore.
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);

status_t get_sem_count(sem_id sem, int32* count);

// How late timed waits wake: over every wait of the process that timed out,
// how many there were and by how much they overslept their deadline in all.
struct wait_statistics {
  int64 timeouts;
  bigtime_t totalOversleep;
};
void get_wait_statistics(wait_statistics* statistics);
status_t get_sem_info(sem_id sem, sem_info* info);
