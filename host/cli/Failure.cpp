/*
 * Turns failures into an exit status and a line on standard error; both Report overloads pass
 * through OneLine.
 */
#include "Failure.h"

#include "OneLine.h"

#include <cstdio>

namespace host {

int ExitStatusOf(FailureKind kind) { return kind == FailureKind::Usage ? 2 : 1; }

void Report(const Failure& failure) { Report(failure.message); }

void Report(const std::string& message) { std::fprintf(stderr, "zulp: %s\n", OneLine(message).c_str()); }

}  // namespace host
