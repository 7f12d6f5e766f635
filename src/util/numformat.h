#pragma once

// Numbers written as text in positional notation, the form cells, lines and logs show.

#include <string>

namespace util {

// The shortest decimal text that reads back as the same double, always in positional notation
// (never an exponent), without a decimal point for whole numbers: 12 -> "12", 0.5 -> "0.5",
// 1e21 -> "1" and 21 zeros, -0.25 -> "-0.25". Not for NaN or infinities (callers decide those).
std::string shortestPositional(double value);

}  // namespace util
