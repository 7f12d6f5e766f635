/*
 * Pins down which texts parseFloatLiteral, parseIntLiteral and cutZeroDecimals accept and what
 * they give back, mostly through tables of input and expected result. Unreadable text is expected
 * as an empty optional, so "no number" stays distinct from zero. The float and integer tables
 * overlap on purpose in places such as "1e3" and "0x10" forms, where the two grammars differ.
 */
#include "util/numparse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace util {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FloatCase {
  std::string text;
  std::optional<double> want;  // nothing: unreadable
};

TEST(ParseFloatLiteral, ReadsLiteralsToTheNearestDouble) {
  // Hexadecimal digits scale by 16 and the exponent after p by 2: "0X1.8P1" is 1.5 * 2 = 3 and
  // "-0x.8p1" is -(0.5 * 2) = -1. 9007199254740993 is 2^53 + 1, midway between two doubles. A zero
  // mantissa stays zero however large its exponent is.
  const FloatCase cases[] = {
      {"0.29", 0.29},
      {".5", 0.5},
      {"5.", 5.0},
      {"00.5", 0.5},
      {"-2.5", -2.5},
      {"+2.5", 2.5},
      {"1e-1", 0.1},
      {"1E+2", 100.0},
      {"2.5e3", 2500.0},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // halfway: to even
      {"0x1p-2", 0.25},
      {"0X1.8P1", 3.0},
      {"-0x.8p1", -1.0},
      {"0xAp0", 10.0},
      {"0x1.p0", 1.0},
      {"0X.8P+1", 1.0},
      {"1.e5", 1e5},
      {"-.5e-1", -0.05},
      {"1_000.5", 1000.5},
      {"1.5_5", 1.55},
      {"1e1_0", 1e10},
      {"0x_1p0", 1.0},
      {"0x1_0p0", 16.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"0x1.fffffffffffffp1023", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"0x1p-1074", std::numeric_limits<double>::denorm_min()},
      {"0e99999999999999999999", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseFloatLiteral(c.text);
    ASSERT_TRUE(got.has_value());
    // Exact comparison, with no tolerance: a result one unit off in the last place has to fail.
    EXPECT_EQ(*got, *c.want);
  }
}

TEST(ParseFloatLiteral, InfinityAndNan) {
  const FloatCase infinities[] = {
      {"inf", kInf},   {"INF", kInf},      {"+Inf", kInf},
      {"-inf", -kInf}, {"infinity", kInf}, {"-InFiNiTy", -kInf},
  };
  for (const auto& c : infinities) {
    SCOPED_TRACE(c.text);
    const auto got = parseFloatLiteral(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, *c.want);
  }
  for (const char* text : {"nan", "NaN", "NAN"}) {
    SCOPED_TRACE(text);
    const auto got = parseFloatLiteral(text);
    ASSERT_TRUE(got.has_value());
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(*got));
  }
}

TEST(ParseFloatLiteral, RejectsAnythingElse) {
  // A hexadecimal float needs its p exponent, so "0x1.8" is refused while "0x1p-2" is read. An
  // underscore must stand between digits or right after the 0x prefix. A sign is allowed on inf
  // but not on nan. 1.7976931348623159e308 would round past the largest double and counts as out
  // of range.
  const char* texts[] = {
      // blanks, separators, signs of money
      "",
      " 1",
      "1 ",
      "1,000.5",
      "0,29",
      "$1",
      "1$",
      "1%",
      "１",
      // incomplete literals
      "+",
      "-",
      ".",
      "e5",
      "1e",
      "1e+",
      "1e-",
      "1.e",
      "0x",
      "0x1",
      "0x1.8",
      "0xp1",
      "0x.p1",
      "0x1p",
      "1p2",
      "0b1",
      "0o7",
      "1.2.3",
      "1e2e3",
      "--1",
      "+-1",
      // misplaced underscores
      "_1",
      "1_",
      "1__0",
      "1_.5",
      "1._5",
      "1_e5",
      "1e_5",
      "1e5_",
      "0x1_p0",
      "0x1p_0",
      "_0x1p0",
      "0_x1p0",
      "0x__1p0",
      // words
      "in",
      "infinit",
      "infinityy",
      "+nan",
      "-nan",
      "nan1",
      "inf1",
      // beyond the double range
      "1e400",
      "-1e400",
      "1.7976931348623159e308",
      "0x1p1024",
      "-0x1p1024",
      "1e99999999999999999999",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parseFloatLiteral(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(ParseFloatLiteral, TooSmallReadsAsZeroOrSubnormal) {
  EXPECT_EQ(parseFloatLiteral("1e-310"), 1e-310);  // subnormal, kept
  // 1000e-330 is 1e-327, less than half the smallest subnormal (about 4.9e-324), so it rounds to
  // zero. Underflow gives a value, whereas overflow gives nothing.
  for (const char* text : {"1e-400", "1000e-330", "0x1p-1080", "1e-99999999999999999999"}) {
    SCOPED_TRACE(text);
    const auto got = parseFloatLiteral(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 0.0);
    EXPECT_FALSE(std::signbit(*got));
  }
  const auto negative = parseFloatLiteral("-1e-400");
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(*negative, 0.0);
  // 0.0 == -0.0 holds, so only signbit shows that the minus sign was kept.
  EXPECT_TRUE(std::signbit(*negative));
}

struct IntCase {
  std::string text;
  std::optional<std::int64_t> want;
};

TEST(ParseIntLiteral, Table) {
  // A leading 0 means octal: "0777" is 7*64 + 7*8 + 7 = 511, "0_17" is 15, and "08" is refused for
  // its digit. The negative side reaches one further than the positive, so -0x8000000000000000 is
  // read and the same digits without the sign are not.
  const IntCase cases[] = {
      {"0", 0},
      {"5", 5},
      {"+3", 3},
      {"-3", -3},
      {"-0", 0},
      {"00", 0},
      {"010", 8},
      {"0777", 511},
      {"08", std::nullopt},
      {"0x10", 16},
      {"0X1f", 31},
      {"0xg", std::nullopt},
      {"0b11", 3},
      {"0B2", std::nullopt},
      {"0o17", 15},
      {"0O8", std::nullopt},
      {"-0x10", -16},
      {"1_000", 1000},
      {"0x_10", 16},
      {"0b_1_0", 2},
      {"0_17", 15},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"0x_", std::nullopt},
      {"0x", std::nullopt},
      {"0b", std::nullopt},
      {"0o", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,000", std::nullopt},
      {"1.5", std::nullopt},
      {"5.", std::nullopt},
      {"1e3", std::nullopt},
      {"１", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {"0x7fffffffffffffff", INT64_MAX},
      {"0x8000000000000000", std::nullopt},
      {"-0x8000000000000000", INT64_MIN},
      {"99999999999999999999999", std::nullopt},
      {"0x10000000000000000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIntLiteral(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(CutZeroDecimals, Table) {
  // Only a point followed by zeros at the end is cut: "5.50" and "5." stay whole, and "100" has no
  // point to cut at. One such group goes at a time, so "5.0.0" becomes "5.0", but a point after
  // the zeros goes with them, as in "5.0.".
  const std::pair<std::string, std::string> cases[] = {
      {"5.00", "5"},    {"5.0", "5"},
      {"10.0", "10"},   {"5.", "5."},
      {"5.5", "5.5"},   {"5.50", "5.50"},
      {"100", "100"},   {"0", "0"},
      {".0", ""},       {"", ""},
      {"0.00.", "0"},   {"5.0.", "5"},
      {"5.0.0", "5.0"}, {"1,000.00", "1,000"},
      {"abc", "abc"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(cutZeroDecimals(text), want) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace util
