/*
 * Checks the exact bytes util::RunLog writes for an event: field order, escaping, number text,
 * time and message. CapturedLog replaces the log's output, clock and notices with its own
 * functions, so a test builds an event, ends it with msg() and compares what landed in lines. The
 * later tests cover what happens between events: buffer reuse, a failing write, and lines held
 * back to leave together.
 */
#include "util/runlog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A run log whose lines land in a vector, at a fixed time.
struct CapturedLog {
  // Declared first and therefore destroyed last, after the vectors its sink writes to. A test that
  // ends with lines still held must give the log another sink first.
  util::RunLog log;
  std::vector<std::string> lines;
  std::vector<std::string> notices;
  // Stays in force for every write until it is set again; the default value means success.
  util::Status nextWrite;

  explicit CapturedLog(int offsetSeconds = 8 * 3600) {
    // The functions capture this, so a CapturedLog has to stay where it was built.
    log.setSink(util::RunLog::Sink{
        [this](std::string_view line) {
          if (!nextWrite) {
            return nextWrite;
          }
          lines.emplace_back(line);
          return util::Status{};
        },
        [offsetSeconds] { return util::LocalTime{2023, 3, 1, 9, 30, 0, offsetSeconds}; },
        [this](std::string_view notice) { notices.emplace_back(notice); },
    });
  }
};

// Matches the default offset of 8 * 3600 seconds; a test that passes another offset cannot compare
// with it.
constexpr char kTime[] = "\"time\":\"2023-03-01T09:30:00+08:00\"";

TEST(RunLogLine, FieldsInOrderThenTimeThenMessage) {
  CapturedLog c;
  c.log.info()
      .str("MarketHashName", "AK-47 | Redline (Field-Tested)")
      .str("resp", "{\"success\":1}")
      .int64("OrderCount", 5)
      .float64("OrderPrice", 0.29)
      .int64("priceTotal", 145)
      .msg("order info");
  ASSERT_EQ(c.lines.size(), 1u);
  // Fields keep the order of the calls. The JSON given for resp is written as an escaped string,
  // not as a nested object.
  EXPECT_EQ(c.lines[0],
            std::string("{\"level\":\"info\",\"MarketHashName\":\"AK-47 | Redline (Field-Tested)\","
                        "\"resp\":\"{\\\"success\\\":1}\",\"OrderCount\":5,\"OrderPrice\":0.29,"
                        "\"priceTotal\":145,") +
                kTime + ",\"message\":\"order info\"}\n");
}

TEST(RunLogLine, ErrorLevelAndEmptyMessageLeftOut) {
  CapturedLog c;
  // An empty message still ends the event and writes it; only the "message" member is missing.
  c.log.error().str("error", "x").msg("");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], std::string("{\"level\":\"error\",\"error\":\"x\",") + kTime + "}\n");
}

struct ValueCase {
  const char* name;
  std::string text;
  std::string expected;  // the JSON value as written
};

class TextEscaping : public testing::TestWithParam<ValueCase> {};

TEST_P(TextEscaping, WritesByteWiseEscapes) {
  CapturedLog c;
  c.log.info().str("v", GetParam().text).msg("m");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], "{\"level\":\"info\",\"v\":" + GetParam().expected + "," + kTime +
                            ",\"message\":\"m\"}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextEscaping,
    testing::Values(ValueCase{"plain", "abc XYZ 09", "\"abc XYZ 09\""},
                    ValueCase{"quote_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                    ValueCase{"named_controls", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
                    ValueCase{"other_controls", std::string("\x01\x1b\x7f\0", 4),
                              "\"\\u0001\\u001b\\u007f\\u0000\""},
                    ValueCase{"not_escaped", "/<>&'", "\"/<>&'\""},
                    ValueCase{"chinese_raw", "下单成功", "\"下单成功\""},
                    ValueCase{"emoji_raw", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                    ValueCase{"invalid_byte", "a\xFFz", "\"a\\ufffdz\""},
                    ValueCase{"truncated_sequence", "\xE4\xB8", "\"\\ufffd\\ufffd\""},
                    ValueCase{"overlong", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
                    ValueCase{"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
                    ValueCase{"lone_continuation", "\x80x", "\"\\ufffdx\""}),
    [](const auto& p) { return std::string(p.param.name); });

class NumberValues : public testing::TestWithParam<ValueCase> {};

TEST_P(NumberValues, WritesPositionalShortestText) {
  // The case's text holds the double in hexadecimal-free decimal; parse it with strtod only here.
  CapturedLog c;
  double v = GetParam().text == "nan"    ? std::nan("")
             : GetParam().text == "inf"  ? std::numeric_limits<double>::infinity()
             : GetParam().text == "-inf" ? -std::numeric_limits<double>::infinity()
                                         : std::stod(GetParam().text);
  c.log.info().float64("f", v).msg("m");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], "{\"level\":\"info\",\"f\":" + GetParam().expected + "," + kTime +
                            ",\"message\":\"m\"}\n");
}

// Numbers never take an exponent: 1e21 is written with all its zeros, and the largest double as
// its 17 significant digits plus 292 zeros, 309 digits in all. JSON has no number for NaN or the
// infinities, so they are written as strings.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberValues,
    testing::Values(
        ValueCase{"three", "3", "3"}, ValueCase{"quarter", "0.25", "0.25"},
        ValueCase{"price", "0.29", "0.29"}, ValueCase{"negative", "-1.5", "-1.5"},
        ValueCase{"big", "1e21", "1000000000000000000000"}, ValueCase{"small", "1e-7", "0.0000001"},
        ValueCase{"third", "0.3333333333333333", "0.3333333333333333"},
        ValueCase{"max", "1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
        ValueCase{"zero", "0", "0"}, ValueCase{"nan", "nan", "\"NaN\""},
        ValueCase{"pos_inf", "inf", "\"+Inf\""}, ValueCase{"neg_inf", "-inf", "\"-Inf\""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RunLogLine, Integers) {
  CapturedLog c;
  c.log.info()
      .int64("a", -42)
      .int64("b", std::numeric_limits<std::int64_t>::min())
      .int64("c", std::numeric_limits<std::int64_t>::max())
      .msg("m");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_NE(c.lines[0].find("\"a\":-42,\"b\":-9223372036854775808,\"c\":9223372036854775807,"),
            std::string::npos);
}

TEST(RunLogLine, KeysAreEscapedToo) {
  CapturedLog c;
  c.log.info().str("k\"ey\n", "v").msg("m");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_NE(c.lines[0].find("\"k\\\"ey\\n\":\"v\""), std::string::npos);
}

TEST(RunLogLine, UtcOffsetForms) {
  struct Case {
    int offset;
    const char* expected;
  };
  // Offset 0 is written as Z. The negative case is -12600 seconds, where the sign must apply to
  // hours and minutes together: -03:30.
  for (Case tc : {Case{0, "2023-03-01T09:30:00Z"}, Case{8 * 3600, "2023-03-01T09:30:00+08:00"},
                  Case{-(3 * 3600 + 30 * 60), "2023-03-01T09:30:00-03:30"},
                  Case{5 * 3600 + 45 * 60, "2023-03-01T09:30:00+05:45"}}) {
    EXPECT_EQ(util::formatRfc3339(util::LocalTime{2023, 3, 1, 9, 30, 0, tc.offset}), tc.expected);
  }
}

TEST(RunLogLine, BufferReusedAcrossEventsWithoutLeftovers) {
  CapturedLog c;
  // The first line is far longer than the second, so bytes left in the buffer would show up in the
  // second comparison.
  c.log.info().str("long", std::string(2000, 'x')).msg("first");
  c.log.error().str("error", "e").msg("second");
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[1], std::string("{\"level\":\"error\",\"error\":\"e\",") + kTime +
                            ",\"message\":\"second\"}\n");
}

TEST(RunLogLine, FailedWriteLosesTheEventAndGivesOneNotice) {
  CapturedLog c;
  // The event that meets the error is not kept for a retry: once writing works again, only the
  // later event arrives, and the notice carries the error's text.
  c.nextWrite = util::makeError("disk full");
  c.log.info().msg("lost");
  c.nextWrite = util::Status{};
  c.log.info().msg("kept");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_NE(c.lines[0].find("\"message\":\"kept\""), std::string::npos);
  ASSERT_EQ(c.notices.size(), 1u);
  EXPECT_NE(c.notices[0].find("disk full"), std::string::npos);
}

// Between hold() and flush() the finished lines wait and leave in one write; a flush with nothing
// held writes nothing; after it, every event goes out at once again; too much held goes out anyway;
// what is held when the log goes away is written.
TEST(RunLogLine, HeldLinesLeaveInOneWrite) {
  // Lives outside the block so that it still exists when the log is destroyed and writes its last
  // held line.
  std::vector<std::string> outside;
  {
    CapturedLog c;
    c.log.flush();
    EXPECT_TRUE(c.lines.empty());
    c.log.hold();
    c.log.info().msg("first");
    c.log.error().str("error", "e").msg("second");
    EXPECT_TRUE(c.lines.empty());
    c.log.flush();
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], std::string("{\"level\":\"info\",") + kTime +
                              ",\"message\":\"first\"}\n{\"level\":\"error\",\"error\":\"e\"," +
                              kTime + ",\"message\":\"second\"}\n");
    c.log.info().msg("third");
    EXPECT_EQ(c.lines.size(), 2u) << "not held after the flush";

    c.log.hold();
    const std::string big(1000, 'x');
    std::size_t events = 0;
    // The bound of 1000 events ends the loop if the held lines do not go out by themselves.
    while (c.lines.size() == 2u && events < 1000) {
      c.log.info().str("text", big).msg("big");
      ++events;
    }
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_GE(c.lines[2].size(), util::RunLog::heldBytes);
    // Each event here is 1078 bytes long, so a write made by the first event to reach heldBytes
    // exceeds it by less than 1100.
    EXPECT_LT(c.lines[2].size(), util::RunLog::heldBytes + 1100);
    // Still held: unlike flush(), a write forced by size does not end the hold.
    c.log.info().msg("left at the end");
    // Held lines go to the sink in place when they leave, not the one in place when they were
    // made. The clock can be empty because the held line already has its time.
    c.log.setSink(util::RunLog::Sink{[&outside](std::string_view line) {
                                       outside.emplace_back(line);
                                       return util::Status{};
                                     },
                                     {},
                                     {}});
  }
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_NE(outside[0].find("\"message\":\"left at the end\"}\n"), std::string::npos);
}

}  // namespace
