// The Unicode white-space set and the trims of cell texts.

#include "util/blanks.h"

#include <cstddef>

#include "util/ascii.h"
#include "util/utf8.h"

namespace util {
namespace {

// The length of the blank character that `text` begins with; 0 when it begins with none.
std::size_t leadingBlank(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (isAsciiSpace(text.front())) {
    return 1;
  }
  const DecodedChar c = decodeUtf8(text);
  return c.valid && isBlank(c.codepoint) ? c.length : 0;
}

// The length of the blank character that `text` ends with; 0 when it ends with none.
std::size_t trailingBlank(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (isAsciiSpace(text.back())) {
    return 1;
  }
  // A UTF-8 sequence is at most 4 bytes: find where the last one starts.
  for (std::size_t n = 2; n <= 4 && n <= text.size(); ++n) {
    const std::string_view tail = text.substr(text.size() - n);
    const DecodedChar c = decodeUtf8(tail);
    if (c.valid && c.length == n) {
      return isBlank(c.codepoint) ? n : 0;
    }
  }
  return 0;
}

}  // namespace

bool isUnicodeWhiteSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isBlank(char32_t c) {
  return isUnicodeWhiteSpace(c) || c == 0x200B || c == 0xFEFF;
}

std::string_view trimBlanks(std::string_view text) {
  for (std::size_t n = leadingBlank(text); n > 0; n = leadingBlank(text)) {
    text.remove_prefix(n);
  }
  for (std::size_t n = trailingBlank(text); n > 0; n = trailingBlank(text)) {
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace util
