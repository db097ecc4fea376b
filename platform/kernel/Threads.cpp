#include "Threads.h"

#include "Errors.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct ThreadRecord {
  thread_id id = 0;
  std::string name;
  int32 priority = B_NORMAL_PRIORITY;
  thread_func function = nullptr;
  void* data = nullptr;
  pthread_t handle{};

  std::mutex lock;
  std::condition_variable changed;
  bool resumed = false;
  bool finished = false;  // its function has returned
  bool joinTaken = false;  // a waiter or the reaper is joining it
  bool joined = false;     // the POSIX thread is gone
  status_t exitValue = 0;
};

struct ThreadTable {
  std::mutex lock;
  // Threads that have not yet been waited for, by id.
  std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
  // Threads whose function has returned and that nobody has joined yet.
  std::vector<thread_id> finishedUnjoined;
  // Threads joined without a waiter, oldest first, whose exit values are
  // kept for a wait to come.
  std::deque<thread_id> exitsKept;
};
// Never destroyed: a thread a module left running may end while the
// process's static objects are being destroyed, and it records its end here.
ThreadTable& gTable = *new ThreadTable;
std::atomic<thread_id> gNextThreadId{1};
std::atomic<int64> gSpawned{0};

// Read by every lock and unlock. The library is loaded with the program, so
// its thread-local data can sit in the static block, reached without a call.
[[gnu::tls_model("initial-exec")]] thread_local thread_id tCurrentThread = 0;

std::shared_ptr<ThreadRecord> Find(thread_id id) {
  std::lock_guard guard(gTable.lock);
  auto found = gTable.threads.find(id);
  return found == gTable.threads.end() ? nullptr : found->second;
}

void* Trampoline(void* argument) {
  auto record = *static_cast<std::shared_ptr<ThreadRecord>*>(argument);
  delete static_cast<std::shared_ptr<ThreadRecord>*>(argument);

  tCurrentThread = record->id;

  {
    std::unique_lock hold(record->lock);
    record->changed.wait(hold, [&] { return record->resumed; });
  }
  status_t exitValue = record->function(record->data);
  {
    std::lock_guard hold(record->lock);
    record->exitValue = exitValue;
    record->finished = true;
  }
  record->changed.notify_all();
  {
    std::lock_guard guard(gTable.lock);
    gTable.finishedUnjoined.push_back(record->id);
  }
  return nullptr;
}

// Joins the thread, or waits while another caller joins it; returns once it
// is gone. Without `wait` it joins only a thread that has already exited, and
// waits for nobody: false if the thread is still on its way out.
bool Join(ThreadRecord& record, bool wait) {
  std::unique_lock hold(record.lock);
  for (;;) {
    if (record.joined) return true;
    if (!record.joinTaken) break;
    if (!wait) return false;
    record.changed.wait(hold);
  }
  record.joinTaken = true;
  hold.unlock();
  const bool gone = (wait ? pthread_join(record.handle, nullptr) : pthread_tryjoin_np(record.handle, nullptr)) == 0;
  hold.lock();
  record.joinTaken = false;
  record.joined = gone;
  hold.unlock();
  record.changed.notify_all();
  return gone;
}

// A POSIX thread keeps its stack until it is joined, and a module may well
// never wait for a thread it started: the threads that ended since the last
// spawn are joined here, their exit values kept for the latest
// kernel::kKeptThreadExits of them. One still on its way out (its thread-local
// objects being destroyed) is left for the next spawn: a spawn never waits for
// another thread, which might be waiting for a lock the spawning thread holds.
void ReapFinished() {
  std::vector<std::shared_ptr<ThreadRecord>> finished;
  {
    std::lock_guard guard(gTable.lock);
    for (const thread_id id : gTable.finishedUnjoined) {
      auto found = gTable.threads.find(id);
      if (found != gTable.threads.end()) finished.push_back(found->second);
    }
    gTable.finishedUnjoined.clear();
  }
  if (finished.empty()) return;
  std::vector<bool> gone(finished.size());
  for (size_t i = 0; i < finished.size(); ++i) gone[i] = Join(*finished[i], false);
  std::lock_guard guard(gTable.lock);
  for (size_t i = 0; i < finished.size(); ++i) {
    if (gone[i]) {
      gTable.exitsKept.push_back(finished[i]->id);
    } else {
      gTable.finishedUnjoined.push_back(finished[i]->id);
    }
  }
  // Ids already waited for are still listed; forgetting those costs nothing.
  while (gTable.exitsKept.size() > kernel::kKeptThreadExits) {
    gTable.threads.erase(gTable.exitsKept.front());
    gTable.exitsKept.pop_front();
  }
}

}  // namespace

void get_thread_statistics(thread_statistics* statistics) {
  statistics->spawned = gSpawned.load(std::memory_order_relaxed);
}

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data) {
  if (function == nullptr) return B_BAD_VALUE;
  ReapFinished();
  auto record = std::make_shared<ThreadRecord>();
  record->id = gNextThreadId.fetch_add(1);
  record->name = name != nullptr ? std::string(name).substr(0, B_OS_NAME_LENGTH - 1) : "";
  record->priority = priority;
  record->function = function;
  record->data = data;

  {
    std::lock_guard guard(gTable.lock);
    gTable.threads[record->id] = record;
  }
  auto* handover = new std::shared_ptr<ThreadRecord>(record);
  if (pthread_create(&record->handle, nullptr, Trampoline, handover) != 0) {
    delete handover;
    std::lock_guard guard(gTable.lock);
    gTable.threads.erase(record->id);
    return B_NO_MORE_THREADS;
  }
  gSpawned.fetch_add(1, std::memory_order_relaxed);
  // Named before spawn_thread returns, so ps and top never show the creator's name for it.
  char systemName[16];
  std::snprintf(systemName, sizeof systemName, "%s", record->name.c_str());
  pthread_setname_np(record->handle, systemName);
  return record->id;
}

status_t resume_thread(thread_id thread) {
  auto record = Find(thread);
  if (!record) return B_BAD_THREAD_ID;
  {
    std::lock_guard hold(record->lock);
    if (record->resumed) return B_BAD_THREAD_STATE;
    record->resumed = true;
  }
  record->changed.notify_all();
  return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue) {
  if (thread == tCurrentThread) return B_BAD_THREAD_ID;
  auto record = Find(thread);
  if (!record) return B_BAD_THREAD_ID;

  {
    std::unique_lock hold(record->lock);
    if (!record->resumed) {
      record->resumed = true;
      record->changed.notify_all();
    }
    record->changed.wait(hold, [&] { return record->finished; });
    if (exitValue != nullptr) *exitValue = record->exitValue;
  }
  Join(*record, true);
  std::lock_guard guard(gTable.lock);
  gTable.threads.erase(thread);
  return B_OK;
}

thread_id find_thread(const char* name) {
  if (name == nullptr) {
    // Threads not made by spawn_thread get an id the first time they ask.
    if (tCurrentThread == 0) tCurrentThread = gNextThreadId.fetch_add(1);
    return tCurrentThread;
  }
  std::lock_guard guard(gTable.lock);
  for (auto& [id, record] : gTable.threads) {
    std::lock_guard hold(record->lock);
    if (!record->finished && record->name == name) return id;
  }
  return B_NAME_NOT_FOUND;
}

status_t get_thread_info(thread_id thread, thread_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  auto record = Find(thread);
  if (!record) return B_BAD_THREAD_ID;
  std::lock_guard hold(record->lock);
  if (record->finished) return B_BAD_THREAD_ID;
  info->thread = record->id;
  std::snprintf(info->name, sizeof info->name, "%s", record->name.c_str());
  info->state = record->resumed ? B_THREAD_RUNNING : B_THREAD_SUSPENDED;
  info->priority = record->priority;
  return B_OK;
}
