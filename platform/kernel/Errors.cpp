/*
 * Maps each status code to a fixed English phrase through one switch, keeping no state.
 */
#include "Errors.h"

// The phrases are string literals: the pointer stays valid for the whole run and the caller must
// not free it.
const char* strerror_status(status_t status) {
  switch (status) {
    case B_OK: return "no error";
    case B_ERROR: return "general error";
    case B_NO_MEMORY: return "out of memory";
    case B_IO_ERROR: return "input/output error";
    case B_PERMISSION_DENIED: return "permission denied";
    case B_BAD_INDEX: return "index out of range";
    case B_BAD_TYPE: return "bad type";
    case B_BAD_VALUE: return "invalid argument";
    case B_MISMATCHED_VALUES: return "mismatched values";
    case B_NAME_NOT_FOUND: return "name not found";
    case B_NAME_IN_USE: return "name in use";
    case B_TIMED_OUT: return "timed out";
    case B_INTERRUPTED: return "interrupted";
    case B_WOULD_BLOCK: return "operation would block";
    case B_CANCELED: return "operation canceled";
    case B_NO_INIT: return "not initialised";
    case B_BUSY: return "device or resource busy";
    case B_NOT_ALLOWED: return "operation not allowed";
    case B_BAD_SEM_ID: return "bad semaphore id";
    case B_NO_MORE_SEMS: return "no more semaphores";
    case B_BAD_THREAD_ID: return "bad thread id";
    case B_NO_MORE_THREADS: return "no more threads";
    case B_BAD_THREAD_STATE: return "bad thread state";
    // Takes every value without a case, positive ones too: 7 gives "unknown error". A code added
    // to the enum reads the same until it gets a case above.
    default: return "unknown error";
  }
}
