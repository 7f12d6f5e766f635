#pragma once

// UTF-16: surrogate pairs, and the characters of UTF-16 bytes in either byte order.

#include <cstddef>
#include <string_view>

namespace util {

constexpr bool isHighSurrogate(char32_t u) {
  return u >= 0xD800 && u < 0xDC00;
}

constexpr bool isLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u < 0xE000;
}

// The character of a high and a low surrogate.
constexpr char32_t joinSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

enum class Utf16Fault {
  none,
  loneLow,         // a low surrogate with no high one before it
  highWithoutLow,  // a high surrogate followed by a unit that is no low surrogate
  cutPair,         // a high surrogate in the last unit of the bytes
};

struct DecodedUtf16 {
  char32_t codepoint = 0;  // the unit itself when there is a fault
  std::size_t length = 2;  // bytes: 4 for a pair, else 2
  Utf16Fault fault = Utf16Fault::none;
};

// The character of UTF-16 `bytes` that starts at `at` (at least two bytes there); a surrogate
// pair joined.
DecodedUtf16 decodeUtf16(std::string_view bytes, std::size_t at, bool bigEndian);

}  // namespace util
