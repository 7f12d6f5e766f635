#pragma once

// Numbers read from digits and hexadecimal digits written, as the file formats the tool reads
// hold them: no locale, no sign, no base prefix.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "util/ascii.h"

namespace util {

// The upper-case hexadecimal digit of `value`'s lowest four bits.
constexpr char upperHexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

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

}  // namespace util
