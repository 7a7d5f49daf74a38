#pragma once
// Rounding to the nearest integer with ties to the even neighbour, the rule
// of the x87 unit in its round-to-nearest mode, independent of the current
// rounding mode.
#include <cmath>

inline long double RoundHalfEven(long double x) {
    const long double lower = std::floor(x);
    const long double fraction = x - lower;
    if (fraction > 0.5L) return lower + 1.0L;
    if (fraction < 0.5L) return lower;
    return std::fmod(lower, 2.0L) == 0.0L ? lower : lower + 1.0L;
}
