#pragma once

// Hexadecimal digits, read and written: one table for every escape and percent-encoding the tool
// writes, and the value of a digit for every parser that reads one.

#include <cstdint>
#include <string>

namespace util {

enum class HexCase { lower, upper };

// The value of a hexadecimal digit; -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

constexpr bool isHexDigit(char c) {
  return hexDigitValue(c) >= 0;
}

// The digit of the low four bits of `value`.
constexpr char hexDigit(std::uint32_t value, HexCase letters = HexCase::lower) {
  constexpr char lowerDigits[] = "0123456789abcdef";
  constexpr char upperDigits[] = "0123456789ABCDEF";
  return (letters == HexCase::lower ? lowerDigits : upperDigits)[value & 0xF];
}

// Appends the `digits` lowest hexadecimal digits of `value`, most significant first.
inline void appendHex(std::string& out, std::uint32_t value, int digits,
                      HexCase letters = HexCase::lower) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += hexDigit(value >> shift, letters);
  }
}

}  // namespace util
