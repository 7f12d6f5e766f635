// The plain numbers written into cells: digits with at most one decimal point.

#include "util/plain_numbers.h"

#include "util/ascii.h"
#include "util/blanks.h"
#include "util/integers.h"
#include "util/numparse.h"

namespace util {

std::optional<double> plainDecimal(std::string_view text) {
  text = trimBlanks(text);
  bool point = false;
  bool digit = false;
  for (char c : text) {
    if (isAsciiDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) {
    return std::nullopt;
  }
  // Digits with one point are a floating-point literal read to the nearest double.
  return parseFloatLiteral(text);
}

std::optional<std::int64_t> plainWholeNumber(std::string_view text) {
  text = trimBlanks(text);
  const std::size_t point = text.find('.');
  std::string_view digits = text.substr(0, point);
  if (point != std::string_view::npos) {
    for (char c : text.substr(point + 1)) {
      if (c != '0') {
        return std::nullopt;
      }
    }
  }
  return digitsValue(digits);
}

}  // namespace util
