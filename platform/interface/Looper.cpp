#include "Looper.h"

#include "Errors.h"
#include "Threads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

BLooper::BLooper(const char* name) : fName(name != nullptr ? name : "looper") {
  fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

BLooper::~BLooper() {
  Quit();
  if (fWake >= 0) close(fWake);
}

bool BLooper::Lock() { return fLocker.Lock(); }
void BLooper::Unlock() { fLocker.Unlock(); }

thread_id BLooper::Run() {
  if (fThread > 0 || IsQuitting()) return fThread;
  fThread = spawn_thread(ThreadEntry, fName.c_str(), B_DISPLAY_PRIORITY, this);
  if (fThread > 0) resume_thread(fThread);
  return fThread;
}

void BLooper::Quit() {
  fLocker.Close();
  {
    std::lock_guard hold(fQueueLock);
    fStopping = true;
  }
  Wake();
  if (fThread > 0 && find_thread(nullptr) != fThread) {
    wait_for_thread(fThread, nullptr);
    fThread = -1;
  }
}

bool BLooper::PostTask(std::function<void()> task) {
  {
    std::lock_guard hold(fQueueLock);
    if (fStopping) return false;
    fTasks.push_back(std::move(task));
  }
  Wake();
  return true;
}

void BLooper::Wake() {
  if (fWake < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fWake, &one, sizeof one);
}

void BLooper::AskToKeepLock() {
  fKeepAsked = true;
  Wake();
}

int32 BLooper::ThreadEntry(void* looper) {
  static_cast<BLooper*>(looper)->Loop();
  return 0;
}

void BLooper::Loop() {
  bool kept = false;  // the lock, held on from the round before
  for (;;) {
    // poll passes over a descriptor of -1: a looper without display events or a timer has none.
    pollfd fds[3] = {{fWake, POLLIN, 0}, {EventDescriptor(), POLLIN, 0}, {TimerDescriptor(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t drained = 0;
      [[maybe_unused]] ssize_t got = read(fWake, &drained, sizeof drained);
    }

    {
      std::lock_guard hold(fQueueLock);
      if (fStopping) return;
      fRunning.swap(fTasks);
    }
    for (auto& task : fRunning) {
      if (!Lock()) {
        fRunning.clear();
        return;
      }
      task();
      Unlock();
    }
    fRunning.clear();
    // A display that hung up is readable too: the window then learns that it is lost.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!Lock()) return;
      DispatchDisplayEvents();
      Unlock();
    }
    if (fds[2].revents & POLLIN) {
      if (!Lock()) return;
      TimerFired();
      Unlock();
    }
    if (kept || fKeepAsked.exchange(false)) {
      if (!Lock()) return;
      if (kept) Unlock();
      kept = KeepsLock();
      if (!kept) Unlock();
    }
  }
}
