// The plain numbers of the price and quantity cells: digits with one point, blanks trimmed.

#include "util/plain_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

// Blanks beyond ASCII: in UTF-8 this one takes two bytes and the next three, so trimming has to
// remove whole characters.
const std::string nbsp = "\u00A0";
const std::string ideographicSpace = "\u3000";

TEST(PlainNumbers, OnlyDigitsWithOnePointReadAsDecimal) {
  // A digit on either side of the point is enough, so ".5" and "5." read but "." does not. Empty
  // input gives nullopt, which stays distinct from the 0.0 of "0".
  const std::pair<std::string, std::optional<double>> decimals[] = {
      {"0.29", 0.29},
      {".5", 0.5},
      {"5.", 5.0},
      {"010", 10.0},
      {"0", 0.0},
      {" 0.29 ", 0.29},
      {ideographicSpace + "1.5" + nbsp, 1.5},
      {"1" + std::string(400, '0'), std::nullopt},  // beyond the double range
      {"", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"0x1p-2", std::nullopt},
      {"1_000", std::nullopt},
      {"1,000", std::nullopt},
      {"0,29", std::nullopt},
      {"$0.29", std::nullopt},
      {"29%", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"５", std::nullopt},  // a full-width digit
      {"1 000", std::nullopt},
  };
  // Optionals compare with exact equality, so "0.29" must give the very double of the literal
  // 0.29.
  for (const auto& [input, want] : decimals) {
    EXPECT_EQ(util::plainDecimal(input), want) << '"' << input << '"';
  }

  // A fraction of zeros is accepted, so "5.00" gives 5 and "5.01" nothing, but ".0" fails for want
  // of a digit before the point. Leading zeros stay decimal: "08" is 8. One past INT64_MAX gives
  // nullopt instead of wrapping.
  const std::pair<std::string, std::optional<std::int64_t>> wholes[] = {
      {"5", 5},
      {"010", 10},
      {"08", 8},
      {"5.0", 5},
      {"5.00", 5},
      {"5.", 5},
      {" 7 ", 7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"5.5", std::nullopt},
      {"5.50", std::nullopt},
      {"5.01", std::nullopt},
      {".0", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"0b1", std::nullopt},
      {"0o17", std::nullopt},
      {"1e3", std::nullopt},
      {"+3", std::nullopt},
      {"-1", std::nullopt},
      {"1_000", std::nullopt},
      {"1,000", std::nullopt},
      {"5个", std::nullopt},
  };
  for (const auto& [input, want] : wholes) {
    EXPECT_EQ(util::plainWholeNumber(input), want) << '"' << input << '"';
  }
}

}  // namespace
