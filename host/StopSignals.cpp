/*
 * Turns stop signals into something the main loop can poll, and at the end back into a real signal
 * death. Block comes first, since it creates the descriptor the other calls share; WaitForEnd
 * polls it beside the caller's own, and Take removes one signal from it.
 */
#include "StopSignals.h"

#include "OS.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace host {
namespace {

// While this is -1, Take returns 0 and poll skips the entry.
int gDescriptor = -1;

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void StopSignals::Block() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (gDescriptor < 0) gDescriptor = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int StopSignals::Descriptor() { return gDescriptor; }

int StopSignals::Take() {
  signalfd_siginfo info{};
  if (gDescriptor < 0 || read(gDescriptor, &info, sizeof info) != ssize_t(sizeof info)) return 0;
  return int(info.ssi_signo);
}

int StopSignals::WaitForEnd(int done, std::optional<double> seconds) {
  const bigtime_t deadline = seconds ? system_time() + bigtime_t(*seconds * 1e6) : 0;
  for (;;) {
    int timeout = -1;
    if (seconds) {
      const bigtime_t left = deadline - system_time();
      if (left <= 0) return 0;
      // Rounded up, so that 1500 microseconds wait 2 ms and the last fraction does not spin with a
      // timeout of 0. A longer wait than the cap just goes round again.
      timeout = int(std::min<bigtime_t>((left + 999) / 1000, 1000000));
    }
    pollfd fds[2] = {{done, POLLIN, 0}, {gDescriptor, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0) continue;
    // Looked at before `done`, so a stop signal wins when both are ready.
    if (fds[1].revents & POLLIN) {
      if (const int signal = Take()) return signal;
    }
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
  // Still blocked, the signal stays pending until the unblocking below delivers it with the
  // default action.
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::_Exit(128 + signal);
}

}  // namespace host
