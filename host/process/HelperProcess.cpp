#include "HelperProcess.h"

#include "ChildProcess.h"
#include "StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

// How much of a complaint is kept: its first line, at most this long.
constexpr size_t kComplaintBytes = 200;

// Reads what the pipe has, without waiting; false once it is closed.
bool Drain(int pipe, std::string& kept, size_t keep, bool& cut, bool firstLineOnly) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    size_t take = std::min(size_t(got), keep > kept.size() ? keep - kept.size() : 0);
    if (firstLineOnly) {
      if (kept.find('\n') != std::string::npos) take = 0;
      if (const void* newline = std::memchr(buffer, '\n', take)) take = size_t(static_cast<const char*>(newline) - buffer) + 1;
    }
    kept.append(buffer, take);
    if (take < size_t(got)) cut = true;
  }
}

}  // namespace

bool HelperRun::Succeeded() const {
  return started && !timedOut && signal == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string HelperRun::Outcome() const {
  if (!started) return "could not be started: " + problem;
  if (timedOut) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", double(timeLimit) / 1e6);
    return std::string("did not finish within ") + seconds + " s, and was ended";
  }
  std::string outcome = WIFEXITED(status) ? "failed with status " + std::to_string(WEXITSTATUS(status))
                                          : "was ended by signal " + std::to_string(WTERMSIG(status));
  std::string line = complaint.substr(0, complaint.find('\n'));
  if (!line.empty()) outcome += ": " + line;
  return outcome;
}

HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, const HelperLimits& limits) {
  HelperRun run;
  run.timeLimit = limits.time;
  int output[2] = {-1, -1}, errors[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
    run.problem = std::strerror(errno);
    for (const int fd : {output[0], output[1], errors[0], errors[1]}) {
      if (fd >= 0) close(fd);
    }
    return run;
  }
  ChildProcess child;
  ChildProcess::Setup setup;
  setup.program = program;
  setup.arguments = arguments;
  setup.environment = environment;
  setup.deathSignal = SIGKILL;  // a helper never outlives zulp
  setup.output = output[1];
  setup.errors = errors[1];
  run.started = child.Start(setup, run.problem);
  close(output[1]);
  close(errors[1]);
  if (!run.started) {
    close(output[0]);
    close(errors[0]);
    return run;
  }
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  fcntl(errors[0], F_SETFL, O_NONBLOCK);

  const bigtime_t deadline = system_time() + limits.time;
  bool outputOpen = true, errorsOpen = true, errorsCut = false;
  for (;;) {
    if (outputOpen) outputOpen = Drain(output[0], run.output, limits.outputBytes, run.outputCut, false);
    if (errorsOpen) errorsOpen = Drain(errors[0], run.complaint, kComplaintBytes, errorsCut, true);
    if (child.Reap(run.status)) {
      // What it wrote before it ended is still in the pipes.
      if (outputOpen) Drain(output[0], run.output, limits.outputBytes, run.outputCut, false);
      if (errorsOpen) Drain(errors[0], run.complaint, kComplaintBytes, errorsCut, true);
      break;
    }
    if ((run.signal = StopSignals::Take()) != 0) {
      run.status = child.End(0);
      break;
    }
    const bigtime_t left = deadline - system_time();
    if (left <= 0) {
      run.timedOut = true;
      run.status = child.End(limits.endGrace);
      break;
    }
    pollfd fds[4] = {{child.Descriptor(), POLLIN, 0},
                     {StopSignals::NoticeDescriptor(), POLLIN, 0},
                     {outputOpen ? output[0] : -1, POLLIN, 0},
                     {errorsOpen ? errors[0] : -1, POLLIN, 0}};
    // Without a pidfd, the child's end is looked for every few milliseconds.
    const int wait = child.Descriptor() < 0 ? 5 : int((left + 999) / 1000);
    poll(fds, 4, wait);
  }
  close(output[0]);
  close(errors[0]);
  return run;
}

}  // namespace host
