#include "Semaphores.h"

#include "Errors.h"
#include "SystemTime.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Semaphore {
  std::string name;
  std::mutex lock;
  std::condition_variable changed;
  int32 count = 0;
  bool deleted = false;
};

std::mutex gTableLock;
std::map<sem_id, std::shared_ptr<Semaphore>> gSemaphores;
std::atomic<sem_id> gNextSemId{1};
std::atomic<int64> gTimeouts{0};
std::atomic<bigtime_t> gTotalOversleep{0};

std::shared_ptr<Semaphore> Find(sem_id id) {
  std::lock_guard guard(gTableLock);
  auto found = gSemaphores.find(id);
  return found == gSemaphores.end() ? nullptr : found->second;
}

// The default timer slack of 50 microseconds would dominate a 4-millisecond
// frame wait; it is set once per thread, on its first timed wait.
void ReduceTimerSlack() {
  thread_local bool reduced = false;
  if (!reduced) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    reduced = true;
  }
}

std::chrono::steady_clock::time_point At(bigtime_t time) {
  // system_time() and steady_clock both read CLOCK_MONOTONIC.
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(time));
}

}  // namespace

sem_id create_sem(int32 count, const char* name) {
  if (count < 0) return B_BAD_VALUE;
  auto semaphore = std::make_shared<Semaphore>();
  semaphore->name = name != nullptr ? std::string(name).substr(0, B_OS_NAME_LENGTH - 1) : "";
  semaphore->count = count;
  sem_id id = gNextSemId.fetch_add(1);
  std::lock_guard guard(gTableLock);
  gSemaphores[id] = std::move(semaphore);
  return id;
}

status_t delete_sem(sem_id sem) {
  std::shared_ptr<Semaphore> semaphore;
  {
    std::lock_guard guard(gTableLock);
    auto found = gSemaphores.find(sem);
    if (found == gSemaphores.end()) return B_BAD_SEM_ID;
    semaphore = std::move(found->second);
    gSemaphores.erase(found);
  }
  {
    std::lock_guard hold(semaphore->lock);
    semaphore->deleted = true;
  }
  semaphore->changed.notify_all();
  return B_OK;
}

status_t release_sem(sem_id sem) { return release_sem_etc(sem, 1, 0); }

status_t release_sem_etc(sem_id sem, int32 count, uint32 flags) {
  if (count <= 0) return B_BAD_VALUE;
  auto semaphore = Find(sem);
  if (!semaphore) return B_BAD_SEM_ID;
  {
    std::lock_guard hold(semaphore->lock);
    semaphore->count += count;
  }
  semaphore->changed.notify_all();
  return B_OK;
}

status_t acquire_sem(sem_id sem) { return acquire_sem_etc(sem, 1, 0, 0); }

status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout) {
  if (count <= 0) return B_BAD_VALUE;
  auto semaphore = Find(sem);
  if (!semaphore) return B_BAD_SEM_ID;

  const bool timed = (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) != 0;
  bigtime_t deadline = 0;
  if (flags & B_RELATIVE_TIMEOUT) {
    deadline = timeout <= 0 ? 0 : system_time() + timeout;
  } else if (flags & B_ABSOLUTE_TIMEOUT) {
    deadline = timeout;
  }

  std::unique_lock hold(semaphore->lock);
  auto ready = [&] { return semaphore->deleted || semaphore->count >= count; };
  if (!timed) {
    semaphore->changed.wait(hold, ready);
  } else if (!ready()) {
    if ((flags & B_RELATIVE_TIMEOUT) && timeout <= 0) return B_WOULD_BLOCK;
    ReduceTimerSlack();
    if (!semaphore->changed.wait_until(hold, At(deadline), ready)) {
      gTimeouts.fetch_add(1, std::memory_order_relaxed);
      gTotalOversleep.fetch_add(std::max<bigtime_t>(0, system_time() - deadline), std::memory_order_relaxed);
      return B_TIMED_OUT;
    }
  }
  if (semaphore->deleted) return B_BAD_SEM_ID;
  semaphore->count -= count;
  return B_OK;
}

status_t get_sem_count(sem_id sem, int32* count) {
  if (count == nullptr) return B_BAD_VALUE;
  auto semaphore = Find(sem);
  if (!semaphore) return B_BAD_SEM_ID;
  std::lock_guard hold(semaphore->lock);
  *count = semaphore->count;
  return B_OK;
}

void get_wait_statistics(wait_statistics* statistics) {
  if (statistics == nullptr) return;
  statistics->timeouts = gTimeouts.load(std::memory_order_relaxed);
  statistics->totalOversleep = gTotalOversleep.load(std::memory_order_relaxed);
}

status_t get_sem_info(sem_id sem, sem_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  auto semaphore = Find(sem);
  if (!semaphore) return B_BAD_SEM_ID;
  std::lock_guard hold(semaphore->lock);
  info->sem = sem;
  std::snprintf(info->name, sizeof info->name, "%s", semaphore->name.c_str());
  info->count = semaphore->count;
  return B_OK;
}
