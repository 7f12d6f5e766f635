// UTF-8 decoded one sequence at a time, written, cut and counted.

#include "util/utf8.h"

namespace util {

DecodedChar decodeUtf8(std::string_view text) {
  DecodedChar d;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    d.codepoint = b0;
    d.valid = true;
    return d;
  }
  size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and bytes above F4 only values beyond U+10FFFF, so
  // none of them counts as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return d;
  }
  if (text.size() < need + 1) {
    return d;
  }
  for (size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(i);
    if ((b & 0xC0) != 0x80) {
      return d;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not exclude these: E0 80 80 gathers to 0, below the minimum 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return d;
  }
  d.codepoint = cp;
  d.length = need + 1;
  d.valid = true;
  return d;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t countUtf8Characters(std::string_view text) {
  size_t characters = 0;
  for (unsigned char c : text) {
    characters += (c & 0xC0) != 0x80 ? 1 : 0;
  }
  return characters;
}

std::string_view cutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return text;
  }
  size_t end = maxBytes;
  // Step back over continuation bytes to the start of the sequence the cut falls into.
  size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  // With "é" as C3 A9 and maxBytes 1, start steps back to 0 and the sequence ends at 2, past the
  // cut, so end becomes 0. Malformed bytes leave the cut at maxBytes.
  if (start < end || (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    DecodedChar d = decodeUtf8(text.substr(start));
    if (d.valid && start + d.length > end) {
      end = start;
    }
  }
  return text.substr(0, end);
}

}  // namespace util
