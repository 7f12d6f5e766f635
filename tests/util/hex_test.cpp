// Hexadecimal digits read and written: the value of every byte, and the digits of a number in
// either letter case.

#include "util/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

TEST(Hex, EveryByteReadAsADigitOrNone) {
  constexpr std::string_view lower = "0123456789abcdef";
  constexpr std::string_view upper = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int expected = -1;
    if (const size_t at = lower.find(c); at != std::string_view::npos) {
      expected = static_cast<int>(at);
    } else if (const size_t up = upper.find(c); up != std::string_view::npos) {
      expected = static_cast<int>(up);
    }
    EXPECT_EQ(util::hexDigitValue(c), expected) << b;
    EXPECT_EQ(util::isHexDigit(c), expected >= 0) << b;
  }
}

TEST(Hex, DigitsOfTheLowestFourBits) {
  std::string upper;
  std::string lower;
  for (unsigned v : {0U, 9U, 10U, 15U, 0x1AU, 0xFFFFU}) {
    upper += util::hexDigit(v, util::HexCase::upper);
    lower += util::hexDigit(v);
  }
  EXPECT_EQ(upper, "09AFAF");
  EXPECT_EQ(lower, "09afaf");
}

TEST(Hex, AppendedMostSignificantFirstToTheGivenWidth) {
  struct Case {
    std::uint32_t value;
    int digits;
    util::HexCase letters;
    std::string_view text;
  };
  for (const Case& c : {
           Case{0x41, 2, util::HexCase::upper, "41"},
           Case{0xE9, 2, util::HexCase::lower, "e9"},
           Case{0xE9, 2, util::HexCase::upper, "E9"},
           Case{0x7, 4, util::HexCase::upper, "0007"},
           Case{0x1F600, 8, util::HexCase::lower, "0001f600"},
           Case{0x1F600, 4, util::HexCase::upper, "F600"},  // only the lowest digits
           Case{0xFFFFFFFF, 8, util::HexCase::lower, "ffffffff"},
       }) {
    std::string out = "%";
    util::appendHex(out, c.value, c.digits, c.letters);
    EXPECT_EQ(out, "%" + std::string(c.text)) << c.text;
  }
}

}  // namespace
