// A real number truncated toward zero to an int32, defined for every input:
// values beyond the int32 range are clamped to its nearer limit and NaN
// gives 0, where a plain conversion would be undefined.
#pragma once

#include "SupportDefs.h"

#include <cmath>
#include <cstdint>

[[nodiscard]] inline int32 TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32(value);
}
