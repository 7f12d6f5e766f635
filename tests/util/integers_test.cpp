// Decimal integers read from texts: the whole text or nothing, within 64 bits.

#include "util/integers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

TEST(Integers, TheWholeTextWithinSixtyFourBits) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> int64;
    std::optional<std::int64_t> digits;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"007", 7, 7},
      {"1700000000", 1700000000, 1700000000},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"-1", -1, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt},
      {"５", std::nullopt, std::nullopt},  // a full-width digit
      {std::string("1\0", 2), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(util::int64Of(c.text), c.int64);
    EXPECT_EQ(util::digitsValue(c.text), c.digits);
  }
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
