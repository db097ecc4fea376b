#include "ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

extern char** environ;

namespace host {
namespace {

int OpenPidDescriptor(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

std::vector<std::string> EnvironmentWith(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*variable);
  }
  environment.push_back(prefix + value);
  return environment;
}

std::string FindProgram(const std::string& program, const char* path) {
  if (program.find('/') != std::string::npos) return program;
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = folders.find(':', start);
    const std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) End(0);
  if (fDescriptor >= 0) close(fDescriptor);
}

bool ChildProcess::Start(const Setup& setup, std::string& problem) {
  // Everything the child needs, made before fork.
  std::vector<std::string> variables = setup.environment;
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char** env = setup.environment.empty() ? environ : envp.data();
  const char* path = std::getenv("PATH");
  for (const std::string& variable : setup.environment) {
    if (variable.rfind("PATH=", 0) == 0) path = variable.c_str() + 5;
  }
  const std::string program = FindProgram(setup.program, path);
  if (program.empty()) {
    problem = std::strerror(ENOENT);
    return false;
  }
  std::vector<std::string> words = {setup.name.empty() ? setup.program : setup.name};
  words.insert(words.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A pipe that tells the parent why exec failed: it is closed by a good exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  const pid_t parent = getpid();

  const pid_t child = fork();
  if (child < 0) {
    problem = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    setpgid(0, 0);
    if (setup.deathSignal != 0) {
      prctl(PR_SET_PDEATHSIG, setup.deathSignal);
      if (getppid() != parent) _exit(127);  // zulp ended before the signal was set
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.output >= 0) dup2(setup.output, STDOUT_FILENO);
    if (setup.errors >= 0) dup2(setup.errors, STDERR_FILENO);
    execve(program.c_str(), argv.data(), env);
    const int failure = errno;
    [[maybe_unused]] ssize_t told = write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  setpgid(child, child);  // as the child does, whichever comes first
  close(report[1]);
  int failure = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  fPid = child;
  fDescriptor = OpenPidDescriptor(child);
  if (got == ssize_t(sizeof failure)) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    fEnded = true;
    fStatus = status;
    problem = std::strerror(failure);
    return false;
  }
  return true;
}

bool ChildProcess::Reap(int& status) {
  if (fPid <= 0) return false;
  if (!fEnded) {
    const pid_t ended = waitpid(fPid, &fStatus, WNOHANG);
    if (ended != fPid && !(ended < 0 && errno == ECHILD)) return false;
    fEnded = true;
  }
  status = fStatus;
  return true;
}

void ChildProcess::Signal(int signal) const {
  if (Running()) kill(-fPid, signal);
}

int ChildProcess::End(bigtime_t grace, int signal) {
  int status = 0;
  if (fPid <= 0 || Reap(status)) return status;
  Signal(signal);
  const bigtime_t deadline = system_time() + grace;
  while (!Reap(status)) {
    const bigtime_t left = deadline - system_time();
    if (left <= 0) {
      // It did not end when asked: it is made to.
      kill(-fPid, SIGKILL);
      while (waitpid(fPid, &fStatus, 0) < 0 && errno == EINTR) {
      }
      fEnded = true;
      return fStatus;
    }
    pollfd ended = {fDescriptor, POLLIN, 0};
    if (fDescriptor < 0 || poll(&ended, 1, int((left + 999) / 1000)) < 0) snooze(1000);
  }
  return status;
}

}  // namespace host
