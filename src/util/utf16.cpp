// UTF-16 read in either byte order and written from UTF-8.

#include "util/utf16.h"

namespace util {
namespace {

char32_t unitAt(std::string_view bytes, std::size_t at, bool bigEndian) {
  const auto a = static_cast<unsigned char>(bytes[at]);
  const auto b = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
}

}  // namespace

DecodedUtf16 decodeUtf16(std::string_view bytes, std::size_t at, bool bigEndian) {
  DecodedUtf16 out;
  out.codepoint = unitAt(bytes, at, bigEndian);
  if (isLowSurrogate(out.codepoint)) {
    out.fault = Utf16Fault::loneLow;
  } else if (isHighSurrogate(out.codepoint)) {
    if (at + 3 >= bytes.size()) {
      out.fault = Utf16Fault::cutPair;
    } else if (const char32_t low = unitAt(bytes, at + 2, bigEndian); isLowSurrogate(low)) {
      out.codepoint = joinSurrogates(out.codepoint, low);
      out.length = 4;
    } else {
      out.fault = Utf16Fault::highWithoutLow;
    }
  }
  return out;
}

}  // namespace util
