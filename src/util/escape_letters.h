#pragma once

// The backslash escapes by letter, shared by the JSON strings the tool writes (run log, journal)
// and its quoted literals (util::quote).

namespace util {

// The letter after the backslash for `b` in a JSON string: \" \\ \b \f \n \r \t; 0 for a byte
// JSON has no letter for.
constexpr char jsonEscapeLetter(unsigned char b) {
  switch (b) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// The letter after the backslash for `b` in a quoted literal: JSON's, and \a \v; 0 for others.
constexpr char quoteEscapeLetter(unsigned char b) {
  if (b == '\a') {
    return 'a';
  }
  if (b == '\v') {
    return 'v';
  }
  return jsonEscapeLetter(b);
}

}  // namespace util
