// Integers read from digits: the whole text or nothing, within the type; or the digits a text
// starts with.

#include "util/integers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

TEST(Integers, TheWholeTextWithinTheType) {
  // What each reader makes of the same text: int64Of, digitsValue, parseDigits<std::uint32_t>.
  struct Case {
    std::string text;
    std::optional<std::int64_t> int64;
    std::optional<std::int64_t> digits;
    std::optional<std::uint32_t> u32;
  };
  const Case cases[] = {
      {"0", 0, 0, 0U},
      {"007", 7, 7, 7U},
      {"1048576", 1048576, 1048576, 1048576U},
      {"1700000000", 1700000000, 1700000000, 1700000000U},
      {"4294967295", 4294967295, 4294967295, 4294967295U},
      {"4294967296", 4294967296, 4294967296, std::nullopt},  // beyond 32 bits
      {"9223372036854775807", INT64_MAX, INT64_MAX, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"-1", -1, std::nullopt, std::nullopt},
      {"-5", -5, std::nullopt, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"5a", std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt, std::nullopt},
      {"５", std::nullopt, std::nullopt, std::nullopt},  // a full-width digit
      {std::string("1\0", 2), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(util::int64Of(c.text), c.int64);
    EXPECT_EQ(util::digitsValue(c.text), c.digits);
    EXPECT_EQ(util::parseDigits<std::uint32_t>(c.text), c.u32);
  }
}

TEST(Integers, HexadecimalDigitsInEitherLetterCase) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  for (const Case& c : {
           Case{"1F600", 0x1F600U},
           Case{"1f600", 0x1F600U},
           Case{"FFFFFFFF", 0xFFFFFFFFU},
           Case{"100000000", std::nullopt},  // beyond the type
           Case{"", std::nullopt},
           Case{"x41", std::nullopt},
           Case{"0x41", std::nullopt},
           Case{"-1", std::nullopt},
           Case{"1g", std::nullopt},
       }) {
    EXPECT_EQ((util::parseDigits<std::uint32_t, 16>(c.text)), c.value) << c.text;
  }
}

TEST(Integers, LeadingDigitsTakeWhatStandsBeforeTheFirstOtherByte) {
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

TEST(Integers, DoublesWithinSixtyFourBits) {
  const std::pair<double, bool> cases[] = {
      {0.0, true},
      {-9223372036854775808.0, true},   // -2^63
      {9223372036854774784.0, true},    // the largest double below 2^63
      {9223372036854775808.0, false},   // 2^63
      {-9223372036854777856.0, false},  // the next double below -2^63
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& [value, within] : cases) {
    EXPECT_EQ(util::withinInt64(value), within) << value;
  }
}

}  // namespace
