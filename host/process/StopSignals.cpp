#include "StopSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace host {
namespace {

int gSignals = -1;  // the signalfd, read by the watcher alone
int gNotice = -1;   // an eventfd the watcher writes once a signal came
std::atomic<int> gTaken{0};
std::atomic<int> gHolds{0};
std::atomic<bigtime_t> gHeldUntil{0};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Takes the first stop signal as it arrives, whatever the main thread is
// busy with, tells the main thread, and ends the process by that signal
// kStopDeadline later should the main thread not have done so by then.
void Watch() {
  for (;;) {
    pollfd fd = {gSignals, POLLIN, 0};
    if (poll(&fd, 1, -1) < 0) continue;
    signalfd_siginfo info{};
    if (read(gSignals, &info, sizeof info) != ssize_t(sizeof info)) continue;
    const int signal = int(info.ssi_signo);
    gTaken = signal;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(gNotice, &one, sizeof one);
    snooze(StopSignals::kStopDeadline);
    // A store in progress finishes first, within its own bound.
    while (gHolds.load() > 0 && system_time() < gHeldUntil.load()) snooze(2000);
    StopSignals::Reraise(signal);
  }
}

void* WatchThread(void*) {
  Watch();
  return nullptr;
}

}  // namespace

bool StopSignals::Block(std::string& error) {
  if (gSignals >= 0) return true;
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  auto fail = [&](const char* what) {
    error = std::string("cannot watch for stop signals (") + what + "): " + std::strerror(errno);
    if (gSignals >= 0) close(gSignals);
    if (gNotice >= 0) close(gNotice);
    gSignals = gNotice = -1;
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  };
  gSignals = signalfd(-1, &set, SFD_CLOEXEC);
  if (gSignals < 0) return fail("signalfd");
  gNotice = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (gNotice < 0) return fail("eventfd");
  pthread_t watcher;
  if (const int failed = pthread_create(&watcher, nullptr, WatchThread, nullptr); failed != 0) {
    errno = failed;
    return fail("a thread");
  }
  pthread_detach(watcher);
  return true;
}

StopSignals::Hold::Hold() {
  if (gHolds.fetch_add(1) == 0) gHeldUntil = system_time() + kHoldDeadline;
}

StopSignals::Hold::~Hold() { gHolds.fetch_sub(1); }

int StopSignals::NoticeDescriptor() { return gNotice; }

int StopSignals::Take() { return gTaken.load(); }

int StopSignals::Arrived() {
  if (const int signal = Take()) return signal;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  const sigset_t stop = StopSet();
  // A signalfd gives the lowest-numbered pending signal first.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&stop, signal) == 1 && sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

int StopSignals::WaitForEnd(int done, std::optional<double> seconds, const std::function<bool()>& over) {
  constexpr int kAskEvery = 20;  // milliseconds
  const bigtime_t deadline = seconds ? system_time() + bigtime_t(*seconds * 1e6) : 0;
  for (;;) {
    if (const int signal = Take()) return signal;
    if (over && over()) return 0;
    int timeout = over ? kAskEvery : -1;
    if (seconds) {
      const bigtime_t left = deadline - system_time();
      if (left <= 0) return 0;
      const int leftMs = int(std::min<bigtime_t>((left + 999) / 1000, 1000000));
      timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
    pollfd fds[2] = {{done, POLLIN, 0}, {gNotice, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0) continue;
    if (const int signal = Take()) return signal;
    if (fds[0].revents & POLLIN) return 0;
  }
}

void StopSignals::Reraise(int signal) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::_Exit(128 + signal);
}

}  // namespace host
