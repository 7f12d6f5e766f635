#pragma once

// Small ASCII helpers shared by every parser of the tool. Bytes outside ASCII are never changed
// and never count as letters, digits or blanks.

#include <cstdint>
#include <string>
#include <string_view>

namespace util {

constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Space, tab, CR, LF, vertical tab and form feed.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr char toAsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char toAsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = toAsciiLower(c);
  }
  return out;
}

constexpr bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toAsciiLower(a[i]) != toAsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// `s` without ASCII blanks (isAsciiSpace) at either end.
constexpr std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isAsciiSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// `n` in decimal with at least two digits ("07"); negative numbers keep their sign ("-7").
inline std::string twoDigits(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 2) {
    digits.insert(0, "0");
  }
  return n < 0 ? "-" + digits : digits;
}

}  // namespace util
