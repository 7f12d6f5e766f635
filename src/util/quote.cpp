// Texts quoted as double-quoted literals with backslash escapes.

#include "util/quote.h"

#include "util/escape_letters.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace util {
namespace {

// Characters a quoted literal escapes although they are valid UTF-8: C1 controls, spaces other than
// the ASCII one, and the common invisible format characters.
bool isNonPrintable(char32_t c) {
  return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE000 && c <= 0xF8FF) ||
         c >= 0xF0000;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (const char letter = quoteEscapeLetter(b)) {
        out += '\\';
        out += letter;
      } else if (b < 0x20 || b == 0x7F) {
        out += "\\x";
        appendHex(out, b, 2);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    DecodedChar d = decodeUtf8(text.substr(i));
    if (!d.valid) {
      out += "\\x";
      appendHex(out, b, 2);
      ++i;
      continue;
    }
    if (isNonPrintable(d.codepoint)) {
      if (d.codepoint < 0x10000) {
        out += "\\u";
        appendHex(out, d.codepoint, 4);
      } else {
        out += "\\U";
        appendHex(out, d.codepoint, 8);
      }
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  out += '"';
  return out;
}

}  // namespace util
