/*
 * Prints a failed check's place and text to stderr, then aborts.
 */
#include "Assert.h"

#include <cstdio>
#include <cstdlib>

void zulp_assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "zulp: broken invariant at %s:%d: %s\n", file, line, condition);
  std::abort();
}
