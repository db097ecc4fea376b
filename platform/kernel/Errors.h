// Status codes. Errors are negative; the values are the platform's own, so
// that stored or logged codes keep their meaning.
#pragma once

#include "SupportDefs.h"

#include <climits>

#define B_GENERAL_ERROR_BASE INT32_MIN
#define B_OS_ERROR_BASE (B_GENERAL_ERROR_BASE + 0x1000)

enum : status_t {
  B_OK = 0,
  B_ERROR = -1,

  B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0,
  B_IO_ERROR = B_GENERAL_ERROR_BASE + 1,
  B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2,
  B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3,
  B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4,
  B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5,
  B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6,
  B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7,
  B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8,
  B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9,
  B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10,
  B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11,
  B_CANCELED = B_GENERAL_ERROR_BASE + 12,
  B_NO_INIT = B_GENERAL_ERROR_BASE + 13,
  B_BUSY = B_GENERAL_ERROR_BASE + 14,
  B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15,

  B_BAD_SEM_ID = B_OS_ERROR_BASE + 0,
  B_NO_MORE_SEMS = B_OS_ERROR_BASE + 1,
  B_BAD_THREAD_ID = B_OS_ERROR_BASE + 0x100,
  B_NO_MORE_THREADS = B_OS_ERROR_BASE + 0x101,
  B_BAD_THREAD_STATE = B_OS_ERROR_BASE + 0x102,
};

// A short English name for a status code, for messages.
const char* strerror_status(status_t status);
