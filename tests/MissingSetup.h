// A test whose server, compositor or daemon could not be had: skipped where
// scripts/setup has not installed it (its reason then names scripts/setup),
// failed where it is installed and still did not come up.
#pragma once

#include <gtest/gtest.h>

#include <string>

#define SKIP_IF_NOT_SET_UP_ELSE_FAIL(why)                                      \
  do {                                                                         \
    if (std::string(why).find("scripts/setup") != std::string::npos)           \
      GTEST_SKIP() << (why);                                                   \
    FAIL() << (why);                                                           \
  } while (false)
