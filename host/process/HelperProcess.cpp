#include "HelperProcess.h"

#include "StopSignals.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace host {

bool HelperRun::Succeeded() const { return started && signal == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string HelperRun::Outcome() const {
  if (!started) return "could not be started: " + problem;
  return WIFEXITED(status) ? "failed with status " + std::to_string(WEXITSTATUS(status))
                           : "was ended by signal " + std::to_string(WTERMSIG(status));
}

HelperRun RunHelper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, int output, int errors) {
  HelperRun run;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (output >= 0) posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&files, errors, STDERR_FILENO);

  pid_t child = -1;
  const bool search = program.find('/') == std::string::npos;
  char** env = environment.empty() ? environ : envp.data();
  const int spawned = search ? posix_spawnp(&child, program.c_str(), &files, &attributes, argv.data(), env)
                             : posix_spawn(&child, program.c_str(), &files, &attributes, argv.data(), env);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    run.problem = std::strerror(spawned);
    return run;
  }
  run.started = true;
  run.signal = StopSignals::WaitForChild(child, run.status);
  return run;
}

}  // namespace host
