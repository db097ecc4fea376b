// What went wrong, and of which kind: the kind alone decides zulp's exit
// status, in one place (ExitStatusOf, which main uses).
#pragma once

#include <string>

namespace host {

enum class FailureKind {
  Usage,        // the command line, or a file it names: refused before anything is done
  Environment,  // what zulp runs in: no display, no window, no fonts, no memory to start with
  Runtime,      // a fault while the run goes on: a lost window, a file not written
};

struct Failure {
  FailureKind kind = FailureKind::Runtime;
  std::string message;  // one line, without the program's name
};

[[nodiscard]] inline Failure UsageFailure(std::string message) { return {FailureKind::Usage, std::move(message)}; }
[[nodiscard]] inline Failure EnvironmentFailure(std::string message) {
  return {FailureKind::Environment, std::move(message)};
}
[[nodiscard]] inline Failure RuntimeFailure(std::string message) { return {FailureKind::Runtime, std::move(message)}; }

// 2 for bad usage, 1 for a failure of the environment or at run time.
[[nodiscard]] int ExitStatusOf(FailureKind kind);

// Says it on standard error, as "zulp: MESSAGE", in one line (OneLine).
void Report(const Failure& failure);
void Report(const std::string& message);

}  // namespace host
