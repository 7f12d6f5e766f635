#include "util/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/utf8.h"

namespace {

TEST(Digits, WholeTextsReadOnlyWhenEveryByteIsADigitOfTheBase) {
  struct Case {
    std::string_view text;
    int base;
    std::optional<std::uint32_t> value;
  };
  for (const Case& c : {
           Case{"0", 10, 0U},
           Case{"1048576", 10, 1048576U},
           Case{"4294967295", 10, 4294967295U},
           Case{"4294967296", 10, std::nullopt},  // beyond the type
           Case{"", 10, std::nullopt},
           Case{" 5", 10, std::nullopt},
           Case{"5 ", 10, std::nullopt},
           Case{"+5", 10, std::nullopt},
           Case{"-5", 10, std::nullopt},
           Case{"5a", 10, std::nullopt},
           Case{"1F600", 16, 0x1F600U},
           Case{"1f600", 16, 0x1F600U},
           Case{"x41", 16, std::nullopt},
           Case{"0x41", 16, std::nullopt},
       }) {
    const std::optional<std::uint32_t> read = c.base == 16
                                                  ? util::parseDigits<std::uint32_t, 16>(c.text)
                                                  : util::parseDigits<std::uint32_t>(c.text);
    EXPECT_EQ(read, c.value) << c.text;
  }
}

TEST(Digits, LeadingDigitsTakeWhatStandsBeforeTheFirstOtherByte) {
  struct Case {
    std::string_view text;
    int value;
  };
  for (const Case& c : {
           Case{"12", 12}, Case{"12abc", 12}, Case{"  7", 7}, Case{"\t7x", 7}, Case{"", 0},
           Case{"abc", 0}, Case{"-3", 0}, Case{"+3", 0},
           Case{"99999999999", 0},  // beyond an int: taken as none
       }) {
    EXPECT_EQ(util::leadingDigits<int>(c.text), c.value) << c.text;
  }
  EXPECT_EQ(util::leadingDigits<std::uint64_t>("18446744073709551615 "), UINT64_MAX);
}

TEST(Digits, UpperHexDigitsOfTheLowestFourBits) {
  std::string out;
  for (unsigned v : {0U, 9U, 10U, 15U, 0x1AU, 0xFFFFU}) {
    out += util::upperHexDigit(v);
  }
  EXPECT_EQ(out, "09AFAF");
}

TEST(Utf8, CharactersCountedByTheBytesThatStartThem) {
  EXPECT_EQ(util::countUtf8Characters(""), 0U);
  EXPECT_EQ(util::countUtf8Characters("abc"), 3U);
  EXPECT_EQ(util::countUtf8Characters("我的求购"), 4U);
  EXPECT_EQ(util::countUtf8Characters("a😀b"), 3U);
}

}  // namespace
