// zulp's standard input, output and error: open from the start, and what is
// printed on standard output got there (a full disk there is a failure, not
// a success).
#pragma once

#include <optional>
#include <string>

namespace host {

// Gives each of the three descriptors that a parent left closed /dev/null,
// so that no file zulp opens takes its number and gets what is printed
// there. First thing in main; false when /dev/null cannot be opened.
bool OpenStandardStreams();

// Sends what is printed so far, now (before a stop signal may end zulp);
// the first failure is kept for StandardOutputFailure.
void FlushStandardOutput();

// Why what was printed did not all get there, once it is flushed; none
// when it did, or when the reader went away (a pipe closed early, as by
// `zulp --help | head -1`), which wanted no more.
[[nodiscard]] std::optional<std::string> StandardOutputFailure();

}  // namespace host
