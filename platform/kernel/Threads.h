// Threads on POSIX threads. A thread is created suspended and starts running
// its function only when it is resumed; its name reaches the operating system
// (ps -L, top -H) and its exit value is kept until a wait_for_thread takes it.
// A thread that ends with nobody waiting gives its stack back all the same,
// at the first spawn_thread after it is gone.
#pragma once

#include "SupportDefs.h"

#include <cstddef>

namespace kernel {
// How many threads that ended with nobody waiting keep their exit values for
// a wait to come; past that the oldest is forgotten, as an unknown thread.
inline constexpr size_t kKeptThreadExits = 4096;
}  // namespace kernel

typedef int32 (*thread_func)(void* data);

enum : int32 {
  B_LOW_PRIORITY = 5,
  B_NORMAL_PRIORITY = 10,
  B_DISPLAY_PRIORITY = 15,
  B_URGENT_DISPLAY_PRIORITY = 20,
  B_REAL_TIME_DISPLAY_PRIORITY = 100,
  B_URGENT_PRIORITY = 110,
  B_REAL_TIME_PRIORITY = 120,
};

enum thread_state {
  B_THREAD_RUNNING = 1,
  B_THREAD_READY,
  B_THREAD_RECEIVING,
  B_THREAD_ASLEEP,
  B_THREAD_SUSPENDED,
  B_THREAD_WAITING,
};

struct thread_info {
  thread_id thread;
  char name[B_OS_NAME_LENGTH];
  thread_state state;   // B_THREAD_SUSPENDED until resumed, then B_THREAD_RUNNING
  int32 priority;
};

// Creates a suspended thread; returns its id (positive) or B_NO_MORE_THREADS.
// The name is cut to what the operating system keeps (15 bytes) for ps and top,
// and to B_OS_NAME_LENGTH - 1 bytes for get_thread_info.
thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);

// Lets a suspended thread run. B_BAD_THREAD_STATE if it already runs.
status_t resume_thread(thread_id thread);

// Blocks until the thread has returned (resuming it first if it is still
// suspended) and stores its exit value. B_BAD_THREAD_ID for an unknown id,
// for a thread that was already waited for or forgotten, and for the calling
// thread itself.
status_t wait_for_thread(thread_id thread, status_t* exitValue);

// The id of the calling thread when name is null, else of the first live
// thread of that name; B_NAME_NOT_FOUND if there is none.
thread_id find_thread(const char* name);

status_t get_thread_info(thread_id thread, thread_info* info);

// How many threads the process has spawned so far: a caller tells by it
// whether a call started one.
struct thread_statistics {
  int64 spawned;
};
void get_thread_statistics(thread_statistics* statistics);
