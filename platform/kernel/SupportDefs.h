// Fixed-size integer names and the basic result and time types of the platform.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;   // B_OK or one of the error codes of Errors.h
typedef int64 bigtime_t;  // microseconds
typedef int32 thread_id;
typedef int32 sem_id;

#define B_EMPTY_STRING ""
#define B_OS_NAME_LENGTH 32
