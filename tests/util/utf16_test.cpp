// The characters of UTF-16 bytes in either byte order: surrogate pairs joined, and what is wrong
// with a broken one.

#include "util/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes of `units` in big-endian order, or little-endian.
std::string bytesOf(const std::vector<char16_t>& units, bool bigEndian) {
  std::string out;
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(Utf16, CharactersPairsAndBrokenPairsInEitherByteOrder) {
  struct Case {
    std::vector<char16_t> units;
    char32_t codepoint;
    std::size_t length;
    util::Utf16Fault fault;
  };
  const Case cases[] = {
      {{u'A'}, U'A', 2, util::Utf16Fault::none},
      {{0x4E2D, u'A'}, 0x4E2D, 2, util::Utf16Fault::none},
      {{0xD7FF}, 0xD7FF, 2, util::Utf16Fault::none},
      {{0xE000}, 0xE000, 2, util::Utf16Fault::none},
      {{0xD83D, 0xDE00}, 0x1F600, 4, util::Utf16Fault::none},
      {{0xD800, 0xDC00}, 0x10000, 4, util::Utf16Fault::none},
      {{0xDBFF, 0xDFFF, u'x'}, 0x10FFFF, 4, util::Utf16Fault::none},
      {{0xDC00, 0xD800}, 0xDC00, 2, util::Utf16Fault::loneLow},
      {{0xDFFF}, 0xDFFF, 2, util::Utf16Fault::loneLow},
      {{0xD83D, u'A'}, 0xD83D, 2, util::Utf16Fault::highWithoutLow},
      {{0xD83D, 0xD83D}, 0xD83D, 2, util::Utf16Fault::highWithoutLow},
      {{0xD83D}, 0xD83D, 2, util::Utf16Fault::cutPair},
  };
  for (bool bigEndian : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.units[0]) + (bigEndian ? " big-endian" : " little-endian"));
      const util::DecodedUtf16 d = util::decodeUtf16(bytesOf(c.units, bigEndian), 0, bigEndian);
      EXPECT_EQ(d.codepoint, c.codepoint);
      EXPECT_EQ(d.length, c.length);
      EXPECT_EQ(d.fault, c.fault);
    }
  }
  // A high surrogate with one byte after it is a cut pair too.
  EXPECT_EQ(util::decodeUtf16(std::string("\xD8\x3D\xDE", 3), 0, true).fault,
            util::Utf16Fault::cutPair);
}

}  // namespace
