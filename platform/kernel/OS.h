// The kernel calls: threads, semaphores and time.
#pragma once

#include "Errors.h"
#include "Semaphores.h"
#include "SupportDefs.h"
#include "SystemTime.h"
#include "Threads.h"
