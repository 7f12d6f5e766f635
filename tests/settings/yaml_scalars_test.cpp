/*
 * Fixes how YAML scalars are typed, how they convert to integers and floats, and how values are
 * turned back into text. The typing test calls resolvePlainScalar directly. The conversion tests
 * put each table value after a key, decode the line with decodeConfig and read it through getInt
 * or getFloat, so quoting and block style affect the outcome. A value that cannot be converted
 * reads as 0 instead of failing.
 */
#include "settings/yaml_scalars.h"

#include <gtest/gtest.h>

#include <cmath>

#include "settings/config.h"

namespace settings {
namespace {

TEST(PlainScalars, AreTypedByTheWidenedCoreSchema) {
  using K = YamlValue::Kind;
  // Words for booleans match only in certain letter cases, so "tRUE" stays text. Shape alone is
  // not enough for a date: "2001-13-14" has no valid month and is text. An integer too large for
  // 64 bits becomes a float.
  struct {
    const char* text;
    K kind;
  } cases[] = {
      {"true", K::Bool},
      {"True", K::Bool},
      {"FALSE", K::Bool},
      {"yes", K::Text},
      {"tRUE", K::Text},
      {"7890", K::Int},
      {"-17", K::Int},
      {"0x1ED2", K::Int},
      {"0o17", K::Int},
      {"017", K::Int},
      {"0b11", K::Int},
      {"1_000", K::Int},
      {"7890.9", K::Float},
      {".5", K::Float},
      {"1e3", K::Float},
      {"-.inf", K::Float},
      {".NaN", K::Float},
      {"inf", K::Text},
      {"2001-12-14", K::Timestamp},
      {"2001-12-14t21:59:43.10-05:00", K::Timestamp},
      {"2001-12-14 21:59:43.10", K::Timestamp},
      {"2001-13-14", K::Text},
      {"_1", K::Text},
      {"1.2.3", K::Text},
      {"0x", K::Text},
      {"99999999999999999999", K::Float},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolvePlainScalar(c.text).kind, c.kind) << c.text;
  }
}

// Both conversion tables share this type. The integer test casts `want` to 64 bits, which is exact
// for the small numbers listed.
struct Row {
  const char* value;  // as written after "key: "
  double want;
};

TEST(ReadInt, ConversionTable) {
  // A plain fraction is a float and is cut towards zero, so -1.5 gives -1. Quoted text must be an
  // integer, apart from a fraction of zeros: "12.00" gives 12, but "12.50" and "12." give 0.
  // Spaces inside the quotes also give 0. A leading 0 means octal: 017 is 8 + 7 = 15. One past
  // INT64_MAX gives 0 and is not clamped.
  const Row rows[] = {
      {"7890", 7890},
      {"\"7890\"", 7890},
      {"'7890'", 7890},
      {"7890.9", 7890},
      {"0x1ED2", 7890},
      {"\"0x1ED2\"", 7890},
      {"true", 1},
      {"False", 0},
      {"yes", 0},
      {"\"7890 \"", 0},
      {"\" 7890\"", 0},
      {"-1.5", -1},
      {"-1", -1},
      {"\"-1\"", -1},
      {"70000", 70000},
      {"12.00", 12},
      {"\"12.00\"", 12},
      {"\"12.50\"", 0},
      {"\"12.\"", 0},
      {"0o17", 15},
      {"017", 15},
      {"\"017\"", 15},
      {"0b11", 3},
      {"\"0b11\"", 3},
      {"1_000", 1000},
      {"\"1_000\"", 1000},
      {"\"1__000\"", 0},
      {"null", 0},
      {"~", 0},
      {"", 0},
      {"[7890]", 0},
      {"{a: 7890}", 0},
      {"2001-12-14", 0},
      {"1e3", 1000},
      {".inf", 0},
      {".nan", 0},
      {"9223372036854775808", 0},
      {"\"9223372036854775808\"", 0},
      {"!!str 7890", 7890},
      {"|\n  7890\n", 0},
      {"|\n  7890", 7890},
  };
  for (const Row& r : rows) {
    // No newline is added after the value, which matters for the block scalars: with a final
    // newline the text is "7890\n" and reads as 0, without one it is "7890".
    auto config = decodeConfig(std::string("httpProxy: ") + r.value);
    ASSERT_TRUE(config.ok()) << r.value << ": " << config.error().text;
    EXPECT_EQ(config->getInt("httpProxy"), static_cast<std::int64_t>(r.want)) << r.value;
  }
  EXPECT_EQ(Config{}.getInt("httpProxy"), 0);
  EXPECT_EQ(readInt(nullptr), 0);
  // Checked outside the table because a double cannot hold INT64_MAX exactly.
  auto max = decodeConfig("httpProxy: 9223372036854775807");
  EXPECT_EQ(max->getInt("httpProxy"), INT64_MAX);
}

TEST(ReadFloat, ConversionTable) {
  // Infinity is accepted when written out, but "1e999" overflows and gives 0. The hexadecimal form
  // 0x1p-2 is 1 × 2^-2 = 0.25.
  const Row rows[] = {
      {"\"2.5\"", 2.5},
      {"2.5", 2.5},
      {"abc", 0},
      {"3", 3},
      {".5", 0.5},
      {"\".5\"", 0.5},
      {"inf", HUGE_VAL},
      {"-Infinity", -HUGE_VAL},
      {".inf", HUGE_VAL},
      {"-.INF", -HUGE_VAL},
      {"true", 1},
      {"false", 0},
      {"\"1_000.5\"", 1000.5},
      {"1_0.5", 10.5},
      {"\"0x1p-2\"", 0.25},
      {"\" 2\"", 0},
      {"\"2 \"", 0},
      {"\"1e999\"", 0},
      {"0x10", 16},
      {"-2", -2},
      {"null", 0},
      {"[1]", 0},
      {"2001-12-14", 0},
  };
  for (const Row& r : rows) {
    auto config = decodeConfig(std::string("interval: ") + r.value);
    ASSERT_TRUE(config.ok()) << r.value << ": " << config.error().text;
    // Exact comparison works because the finite values listed are all exact in binary.
    EXPECT_EQ(config->getFloat("interval"), r.want) << r.value;
  }
  // NaN differs from itself, so these cannot be rows compared with EXPECT_EQ.
  for (const char* nan : {"nan", "\"NaN\"", ".nan"}) {
    auto config = decodeConfig(std::string("interval: ") + nan);
    ASSERT_TRUE(config.ok());
    EXPECT_TRUE(std::isnan(config->getFloat("interval"))) << nan;
  }
}

TEST(WrittenForm, ShowsValuesAsWritten) {
  // Scalars keep their source spelling but lose quotes and tags. Nulls come out as "null" however
  // they were written, block mappings take the flow form, and nested keys appear in lower case.
  struct {
    const char* file;
    const char* written;
  } cases[] = {
      {"v: 2.50", "2.50"},
      {"v: 0x17", "0x17"},
      {"v: True", "True"},
      {"v: !!float 1", "1"},
      {"v: 2024-1-31", "2024-1-31"},
      {"v: 'it''s'", "it's"},
      {"v: \"a\\tb\"", "a\tb"},
      {"v: []", "[]"},
      {"v: [1, ~, 'a b', {K: [x]}]", "[1, null, a b, {k: [x]}]"},
      {"v:\n  a: 1\n  b:\n", "{a: 1, b: null}"},
  };
  for (const auto& c : cases) {
    auto config = decodeConfig(c.file);
    ASSERT_TRUE(config.ok()) << c.file << ": " << config.error().text;
    ASSERT_NE(config->find("v"), nullptr) << c.file;
    EXPECT_EQ(writtenForm(*config->find("v")), c.written) << c.file;
  }
}

}  // namespace
}  // namespace settings
