// Checks of invariants. A broken invariant is a programmer's mistake, not an
// error to recover from: it is reported with its place and ends the process.
// Active in debug and sanitizer builds (ZULP_CHECKS), compiled out in release,
// so that the per-frame path pays nothing for them there.
#pragma once

#if ZULP_CHECKS
#define ZULP_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : zulp_assertion_failed(#condition, __FILE__, __LINE__))
#else
#define ZULP_ASSERT(condition) static_cast<void>(0)
#endif

[[noreturn]] void zulp_assertion_failed(const char* condition, const char* file, int line);
