// Numbers written as text: the shortest decimal that reads back as the same double.

#include "util/numformat.h"

#include <charconv>
#include <cstdlib>

namespace util {

std::string shortestPositional(double value) {
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07", then laid out positionally.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  size_t pos = 0;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  // NaN and infinity must not get here: their text has no 'e' to end the digit loop.
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') {
      digits += sci[i];
    }
  }
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // Value = 0.d1d2d3... * 10^(exponent+1); the point goes after (exponent + 1) digits.
  int pointAt = exponent + 1;
  int n = static_cast<int>(digits.size());
  if (digits == "0") {
    out += '0';
    return out;
  }
  // 0.00012 arrives as 1.2e-04: pointAt is -3, giving "0.", three zeros, "12". 1200 has pointAt 4
  // and two digits, so two zeros follow.
  if (pointAt <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-pointAt), '0');
    out += digits;
  } else if (pointAt >= n) {
    out += digits;
    out.append(static_cast<size_t>(pointAt - n), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(pointAt));
    out += '.';
    out += digits.substr(static_cast<size_t>(pointAt));
  }
  return out;
}

}  // namespace util
