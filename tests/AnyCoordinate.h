// Coordinates of every kind, for checks that run the layer's calls over all
// of them: whole and half pixels, far ones, the box limits, the ends of float,
// the infinities and NaN; and whole numbers from all of int32.
#pragma once

#include "SupportDefs.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

namespace testing_support {

class AnyCoordinate {
 public:
  explicit AnyCoordinate(unsigned seed) : fRandom(seed) {}

  float operator()() {
    static const float kValues[] = {0,       1,       -1,     0.5f,   -0.5f,    3.5f,     7,
                                    8,       100,     -100,   1e6f,   -1e6f,    3e7f,     -3e7f,
                                    2.1e9f,  -2.1e9f, 1e30f,  -1e30f, 3.4e38f,  -3.4e38f, 1073741823.0f,
                                    -1073741824.0f,   std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), std::nanf("")};
    return kValues[std::uniform_int_distribution<size_t>(0, std::size(kValues) - 1)(fRandom)];
  }

  int32 Int32() {
    return std::uniform_int_distribution<int32>(std::numeric_limits<int32>::min(),
                                                std::numeric_limits<int32>::max())(fRandom);
  }

 private:
  std::mt19937 fRandom;
};

}  // namespace testing_support
