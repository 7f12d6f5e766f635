// Full-width ASCII forms and the ideographic space read as the ASCII they stand for.

#include "orders/rows/full_width.h"

#include "orders/rows/listing_url.h"
#include "util/ascii.h"

namespace orders {
namespace {

// The full-width form (U+FF01 to U+FF5E, EF BC 81 to EF BD 9E) at `i`: its ASCII character.
std::optional<char> fullWidthAt(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xEF) {
    return std::nullopt;
  }
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  const auto b2 = static_cast<unsigned char>(text[i + 2]);
  if (b2 < 0x80 || b2 > 0xBF) {
    return std::nullopt;
  }
  const unsigned codepoint = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  if ((b1 != 0xBC && b1 != 0xBD) || codepoint < 0xFF01 || codepoint > 0xFF5E) {
    return std::nullopt;
  }
  return static_cast<char>(codepoint - 0xFF01 + 0x21);
}

bool ideographicSpaceAt(std::string_view text, std::size_t i) {
  return text.substr(i, 3) == "\xE3\x80\x80";
}

}  // namespace

std::optional<std::string> asciiLink(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool mapped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::optional<char> c = fullWidthAt(text, i)) {
      out.push_back(*c);
      mapped = true;
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  if (!mapped || !afterHttpScheme(out)) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> asciiNameFor(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool mapped = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (const std::optional<char> c = fullWidthAt(name, i)) {
      if (*c == '(' && !out.empty() &&
          (util::isAsciiAlpha(out.back()) || util::isAsciiDigit(out.back()))) {
        out.push_back(' ');
      }
      out.push_back(*c);
      mapped = true;
      i += 2;
    } else if (ideographicSpaceAt(name, i)) {
      out.push_back(' ');
      mapped = true;
      i += 2;
    } else {
      out.push_back(name[i]);
    }
  }
  if (!mapped) {
    return std::nullopt;
  }
  return out;
}

}  // namespace orders
