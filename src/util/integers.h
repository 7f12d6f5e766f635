#pragma once

// Integers read from digits, as the replies, the journal and the file formats the tool reads
// hold them: no locale, no blanks inside, no separators, no base prefixes.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "util/ascii.h"

namespace util {

// The whole of `text` as a decimal integer: an optional "-" and at least one digit, within the
// range of 64 bits. Nothing for any other text.
std::optional<std::int64_t> int64Of(std::string_view text);

// The whole of `text` as decimal digits only (at least one, no sign), within the range of 64
// bits. Nothing for any other text.
std::optional<std::int64_t> digitsValue(std::string_view text);

// The whole of `text` as an unsigned number in `base` (10, or 16 in either letter case): digits
// only, at least one, and a value that fits T; nothing for any other text.
template <typename T, int base = 10>
std::optional<T> parseDigits(std::string_view text) {
  static_assert(std::is_unsigned_v<T>, "digits make no sign");
  T value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The number the decimal digits at the start of `text` make, after any ASCII blanks, whatever
// follows them: how an attribute that should hold a count or an index is taken when it holds
// more. 0 when there are no digits there, or when they make a number T cannot hold.
template <typename T>
T leadingDigits(std::string_view text) {
  static_assert(std::is_integral_v<T>, "a whole number");
  while (!text.empty() && isAsciiSpace(text.front())) {
    text.remove_prefix(1);
  }
  size_t digits = 0;
  while (digits < text.size() && isAsciiDigit(text[digits])) {
    ++digits;
  }
  T value = 0;
  if (std::from_chars(text.data(), text.data() + digits, value).ec != std::errc()) {
    return 0;
  }
  return value;
}

// Whether `value` lies within [-2^63, 2^63), where its whole part fits 64 bits; false for NaN.
constexpr bool withinInt64(double value) {
  return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

}  // namespace util
