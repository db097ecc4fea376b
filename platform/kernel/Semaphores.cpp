#include "Semaphores.h"

#include "Errors.h"
#include "SystemTime.h"

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A count and a futex word: the word changes with every release and on
// deletion, so that a waiter that saw the count too low sleeps until either
// happens or its deadline passes, with one system call and no other. A wait
// that times out wakes nobody.
struct Semaphore {
  std::string name;
  std::atomic<int32> count{0};
  std::atomic<uint32> changes{0};  // the futex word
  std::atomic<int32> waiters{0};
  std::atomic<bool> deleted{false};

  void WakeAll() {
    changes.fetch_add(1);
    if (waiters.load() > 0) {
      syscall(SYS_futex, reinterpret_cast<uint32*>(&changes), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    }
  }
  // Sleeps while the word is still `seen`, until `deadline` (CLOCK_MONOTONIC,
  // as system_time) when timed.
  void Sleep(uint32 seen, bool timed, bigtime_t deadline) {
    timespec until{};
    until.tv_sec = time_t(deadline / 1000000);
    until.tv_nsec = long(deadline % 1000000) * 1000;
    waiters.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32*>(&changes), FUTEX_WAIT_BITSET_PRIVATE, seen,
            timed ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    waiters.fetch_sub(1);
  }
};
static_assert(sizeof(std::atomic<uint32>) == sizeof(uint32) && std::atomic<uint32>::is_always_lock_free);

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
  // Read on every timed wait: in the static block, as the thread id is.
  [[gnu::tls_model("initial-exec")]] thread_local bool reduced = false;
  if (!reduced) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    reduced = true;
  }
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
  semaphore->deleted = true;
  semaphore->WakeAll();
  return B_OK;
}

status_t release_sem(sem_id sem) { return release_sem_etc(sem, 1, 0); }

status_t release_sem_etc(sem_id sem, int32 count, uint32 flags) {
  if (count <= 0) return B_BAD_VALUE;
  auto semaphore = Find(sem);
  if (!semaphore) return B_BAD_SEM_ID;
  // A count past int32 would wrap round to a negative one, on which every
  // acquire would wait for ever: such a release is refused, the count kept.
  for (int32 available = semaphore->count.load();;) {
    if (available > INT32_MAX - count) return B_BAD_VALUE;
    if (semaphore->count.compare_exchange_weak(available, available + count)) break;
  }
  semaphore->WakeAll();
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
    // A time-out too long to add to the clock (INT64_MAX is the usual "forever") waits until the clock's end.
    const bigtime_t now = system_time();
    deadline = timeout <= 0 ? 0 : timeout > INT64_MAX - now ? INT64_MAX : now + timeout;
  } else if (flags & B_ABSOLUTE_TIMEOUT) {
    deadline = std::max<bigtime_t>(timeout, 0);  // the clock starts at 0: an earlier time has passed
  }

  for (bool waited = false;; waited = true) {
    if (semaphore->deleted) return B_BAD_SEM_ID;
    const uint32 seen = semaphore->changes.load();
    for (int32 available = semaphore->count.load(); available >= count;) {
      if (semaphore->count.compare_exchange_weak(available, available - count)) return B_OK;
    }
    if (timed && !waited && (flags & B_RELATIVE_TIMEOUT) && timeout <= 0) return B_WOULD_BLOCK;
    if (timed && system_time() >= deadline) {
      gTimeouts.fetch_add(1, std::memory_order_relaxed);
      gTotalOversleep.fetch_add(std::max<bigtime_t>(0, system_time() - deadline), std::memory_order_relaxed);
      return B_TIMED_OUT;
    }
    if (timed) ReduceTimerSlack();
    // A release or a deletion between the check above and this sleep changed the word: no sleep then.
    semaphore->Sleep(seen, timed, deadline);
  }
}

status_t get_sem_count(sem_id sem, int32* count) {
  if (count == nullptr) return B_BAD_VALUE;
  auto semaphore = Find(sem);
  if (!semaphore) return B_BAD_SEM_ID;
  *count = semaphore->count.load();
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
  info->sem = sem;
  std::snprintf(info->name, sizeof info->name, "%s", semaphore->name.c_str());
  info->count = semaphore->count.load();
  return B_OK;
}
