// Range checks of card values that the program steps, multiplies or
// increments: a value that passes leaves every number derived from it
// finite, so that no table prints a value that is not a number.
#pragma once

#include <cmath>
#include <cstdint>

namespace kov {

// The largest magnitude a stepped card value may reach.  It leaves room
// below the overflow of the arithmetic for the rounding of the repeated
// additions that step a loop and for the products the tables form with
// the value (radians, solid angles, sums over the grid).
inline constexpr double kCardValueLimit = 1.0e300;

// True when start, start + step, ... (count values) all stay within the
// limit: the value of the last one, start + (count - 1) step, is bounded
// by |start| + (count - 1) |step|.  A count below 2 steps nothing.
inline bool steps_in_range(double start, double step, long long count) {
  double reach = std::fabs(start);
  if (count > 1) reach += static_cast<double>(count - 1) * std::fabs(step);
  return reach <= kCardValueLimit;  // false for an overflow to infinity
}

// True when a tag t + k inc (k = 0 .. copies) fits a 32-bit tag.  Tag 0
// is never incremented.
inline bool tags_in_range(int32_t tag, long long inc, long long copies) {
  if (tag == 0 || copies <= 0) return true;
  const long long last = static_cast<long long>(tag) + copies * inc;
  return last >= INT32_MIN && last <= INT32_MAX;
}

}  // namespace kov
