#pragma once

// Decimal integers read from texts: one reader for the digits of a reply, a journal line or a
// cell. No blanks, signs other than a leading minus, separators or base prefixes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace util {

// The whole of `text` as a decimal integer: an optional "-" and at least one digit, within the
// range of 64 bits. Nothing for any other text.
std::optional<std::int64_t> int64Of(std::string_view text);

// The whole of `text` as decimal digits only (at least one, no sign), within the range of 64
// bits. Nothing for any other text.
std::optional<std::int64_t> digitsValue(std::string_view text);

// Whether `value` lies within [-2^63, 2^63), where its whole part fits 64 bits; false for NaN.
constexpr bool withinInt64(double value) {
  return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

}  // namespace util
