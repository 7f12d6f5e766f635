// Texts read as numbers: prices, quantities and config.txt's numbers.

#include "util/numparse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "util/ascii.h"
#include "util/hex.h"

namespace util {
namespace {

bool isDec(char c) {
  return isAsciiDigit(c);
}

bool isHex(char c) {
  return isHexDigit(c);
}

char lower(char c) {
  return toAsciiLower(c);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return equalsIgnoreAsciiCase(a, b);
}

// Scans a run of digits (as told by `isDigit`) starting at `pos`, with underscores allowed
// between two digits, or at the start of the run when `afterPrefix` (right after a base prefix)
// and followed by a digit. Appends the digits to `out` and advances `pos` past the run. Returns
// the number of digits, or -1 when an underscore stands where it may not.
template <typename IsDigit>
int scanDigits(std::string_view s, std::size_t& pos, IsDigit isDigit, bool afterPrefix,
               std::string& out) {
  int count = 0;
  bool prevDigitOrPrefix = afterPrefix;
  while (pos < s.size()) {
    const char c = s[pos];
    if (isDigit(c)) {
      out.push_back(c);
      ++count;
      prevDigitOrPrefix = true;
      ++pos;
    } else if (c == '_') {
      if (!prevDigitOrPrefix || pos + 1 >= s.size() || !isDigit(s[pos + 1])) {
        return -1;
      }
      prevDigitOrPrefix = false;
      ++pos;
    } else {
      break;
    }
  }
  return count;
}

// The exponent digits read as a number, saturated far beyond any double exponent.
long long saturatedExponent(std::string_view digits, bool negative) {
  long long e = 0;
  for (char c : digits) {
    if (e < 1'000'000'000) {
      e = e * 10 + (c - '0');
    }
  }
  return negative ? -e : e;
}

// Rough order of magnitude of mantissa × base^exp, in units of the exponent's base: > 0 when the
// value is at least 1 in magnitude. `mantissa` holds digits and at most one point, not all zero.
long long magnitudeOrder(std::string_view mantissa, int bitsPerDigit, long long exp) {
  long long intDigits = 0;
  bool seenPoint = false;
  long long index = 0;  // digit index, the point not counted
  long long firstNonZero = -1;
  for (char c : mantissa) {
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    if (!seenPoint) {
      ++intDigits;
    }
    if (firstNonZero < 0 && c != '0') {
      firstNonZero = index;
    }
    ++index;
  }
  if (firstNonZero < 0) {
    return 0;  // zero: never out of range
  }
  return (intDigits - firstNonZero) * bitsPerDigit + exp;
}

}  // namespace

std::optional<double> parseFloatLiteral(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  bool signedText = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    signedText = true;
    pos = 1;
  }
  const std::string_view rest = text.substr(pos);
  if (equalsIgnoreCase(rest, "inf") || equalsIgnoreCase(rest, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (equalsIgnoreCase(rest, "nan")) {
    if (signedText) {
      return std::nullopt;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

  const bool hex = rest.size() >= 2 && rest[0] == '0' && lower(rest[1]) == 'x';
  if (hex) {
    pos += 2;
  }
  // `mantissa`: the digits with the point; `exponent`: the exponent digits; underscores gone.
  std::string mantissa;
  int digits = 0;
  const auto mantissaDigit = [hex](char c) { return hex ? isHex(c) : isDec(c); };
  int n = scanDigits(text, pos, mantissaDigit, hex, mantissa);
  if (n < 0) {
    return std::nullopt;
  }
  digits += n;
  if (pos < text.size() && text[pos] == '.') {
    mantissa.push_back('.');
    ++pos;
    n = scanDigits(text, pos, mantissaDigit, false, mantissa);
    if (n < 0) {
      return std::nullopt;
    }
    digits += n;
  }
  if (digits == 0) {
    return std::nullopt;
  }

  bool hasExponent = false;
  bool expNegative = false;
  std::string exponent;
  if (pos < text.size() && lower(text[pos]) == (hex ? 'p' : 'e')) {
    hasExponent = true;
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      expNegative = text[pos] == '-';
      ++pos;
    }
    n = scanDigits(text, pos, isDec, false, exponent);
    if (n <= 0) {
      return std::nullopt;
    }
  }
  if (pos != text.size() || (hex && !hasExponent)) {
    return std::nullopt;
  }

  std::string clean = mantissa;
  if (hasExponent) {
    clean += hex ? 'p' : 'e';
    if (expNegative) {
      clean += '-';
    }
    clean += exponent;
  }
  double value = 0;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value, format);
  if (end != clean.data() + clean.size()) {
    return std::nullopt;  // not expected after the check above
  }
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow to zero the same way as overflow and leaves `value` alone.
    // A literal too small for a double reads as zero; one too large is no number.
    const long long order =
        magnitudeOrder(mantissa, hex ? 4 : 1, saturatedExponent(exponent, expNegative));
    if (order > 0) {
      return std::nullopt;
    }
    value = 0;
  } else if (ec != std::errc() || std::isinf(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> parseIntLiteral(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    pos = 1;
  }
  const std::string_view rest = text.substr(pos);
  if (rest.empty()) {
    return std::nullopt;
  }

  int base = 10;
  bool afterPrefix = false;
  if (rest.size() >= 2 && rest[0] == '0') {
    switch (lower(rest[1])) {
      case 'x':
        base = 16;
        break;
      case 'b':
        base = 2;
        break;
      case 'o':
        base = 8;
        break;
      default:
        base = 8;  // a leading zero: octal, the zero being the first digit
        break;
    }
    if (base != 8 || lower(rest[1]) == 'o') {
      pos += 2;
      afterPrefix = true;
    }
  }

  // Digits of any kind are scanned (so that an underscore's neighbours are judged as digits);
  // each must then be valid in the base.
  std::string digits;
  const int n = scanDigits(text, pos, isHex, afterPrefix, digits);
  if (n <= 0 || pos != text.size()) {
    return std::nullopt;
  }
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    const int d = hexDigitValue(c);
    if (d >= base) {
      return std::nullopt;
    }
    const auto ubase = static_cast<std::uint64_t>(base);
    const auto ud = static_cast<std::uint64_t>(d);
    if (magnitude > (limit - ud) / ubase) {
      return std::nullopt;
    }
    magnitude = magnitude * ubase + ud;
  }
  if (negative) {
    // -2^63 has no positive counterpart: negate in unsigned arithmetic.
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  return static_cast<std::int64_t>(magnitude);
}

std::string_view cutZeroDecimals(std::string_view text) {
  bool sawZero = false;
  for (std::size_t i = text.size(); i > 0; --i) {
    const char c = text[i - 1];
    if (c == '0') {
      sawZero = true;
    } else if (c == '.') {
      if (sawZero) {
        return text.substr(0, i - 1);
      }
    } else {
      break;
    }
  }
  return text;
}

}  // namespace util
