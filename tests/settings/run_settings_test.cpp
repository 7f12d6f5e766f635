#include "settings/run_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/scratch.h"

namespace settings {
namespace {

// The settings from the text of a config.txt; decoding must succeed.
util::Result<RunSettings> settingsFrom(const std::string& file) {
  auto config = decodeConfig(file);
  if (!config) {
    // Without this a test that merely expects some error, like the last loop of
    // ConfirmWaitIsCappedAtAnHour, would pass on a text that does not even decode.
    ADD_FAILURE() << file << ": " << config.error().text;
    return config.error();
  }
  return runSettings(*config);
}

// Here and in the helpers that follow, `quoted` must already carry its double quotes, because
// nothing is added around it.
std::string currencyError(const std::string& quoted) {
  return "config.txt 中 currency 的值 " + quoted +
         " 无效：应为 Steam 货币代码（正整数，例如 1 为美元、23 为人民币）";
}

std::string confirmWaitError(const std::string& quoted) {
  return "config.txt 中 confirmWait 的值 " + quoted +
         " 无效：应为在 Steam 手机应用中确认订单的等待秒数（0 或正整数，0 表示不等待）";
}

// For values that are not numbers. A number beyond an hour is no error but gets the warning from
// intervalTooLong.
std::string intervalError(const std::string& quoted) {
  return "config.txt 中 interval 的值 " + quoted +
         " 不是数字：应为每次下单前暂停的秒数，例如 3、2.5 或 3秒";
}

TEST(RunSettings, DefaultsWhenAbsentOrEmpty) {
  for (const char* file : {"", "httpProxy: 7890", "interval:\ncurrency:\nconfirmWait:",
                           "interval: ~\ncurrency: null\nconfirmWait: Null"}) {
    auto settings = settingsFrom(file);
    ASSERT_TRUE(settings.ok()) << file << ": " << settings.error().text;
    EXPECT_EQ(settings->intervalSeconds, 0) << file;
    EXPECT_EQ(settings->currency, std::nullopt) << file;  // the wallet's is taken
    EXPECT_EQ(settings->confirmWaitSeconds, 300) << file;
    EXPECT_TRUE(settings->warnings.empty()) << file;
  }
}

// A warning, not an error: the run goes on with a pause of 3600 seconds.
std::string intervalTooLong(const std::string& quoted) {
  return "config.txt 中 interval 的值 " + quoted +
         " 超过一小时，本次下单之间按一小时（3600 秒）暂停";
}

// Shared by NaN and both infinities. So -.Inf leads to a pause of 3600 seconds, although a finite
// negative number is kept as read.
std::string intervalNotFinite(const std::string& quoted) {
  return "config.txt 中 interval 的值 " + quoted +
         " 不是有限的数，本次下单之间按一小时（3600 秒）暂停";
}

// Negative numbers come through unchanged, even -1e308, and 3600 itself is still within the limit.
TEST(RunSettings, IntervalIsKeptAsRead) {
  // The first element names std::pair to give the list its element type; the bare braces after it
  // depend on that.
  for (auto [text, want] : {std::pair{"interval: -2.75", -2.75},
                            {"interval: 3600", 3600.0},
                            {"interval: -1e308", -1e308},
                            {"other: 1", 0.0}}) {
    auto config = decodeConfig(text);
    ASSERT_TRUE(config.ok());
    auto settings = runSettings(*config);
    ASSERT_TRUE(settings.ok()) << text;
    EXPECT_EQ(settings->intervalSeconds, want) << text;
  }
}

// The limit is one hour: 3599.99 is kept, while 3600.5 becomes 3600 with a warning. The warning
// quotes the value as written, so 1e9 is not expanded. A unit of seconds may follow with or
// without a blank and in either letter case, and the limit applies to it as well, as 7200秒 shows.
TEST(RunSettings, IntervalNumbersAndWarnings) {
  struct {
    const char* file;
    double seconds;
    std::string warning;  // "" for none
  } cases[] = {
      {"interval: 2", 2, ""},
      {"interval: 2.5", 2.5, ""},
      {"interval: \"2.5\"", 2.5, ""},
      {"Interval: '3'", 3, ""},
      {"interval: 0x10", 16, ""},
      {"interval: 3599.99", 3599.99, ""},
      {"interval: 3600.5", 3600, intervalTooLong("\"3600.5\"")},
      {"interval: 1e9", 3600, intervalTooLong("\"1e9\"")},
      {"interval: 1e308", 3600, intervalTooLong("\"1e308\"")},
      {"interval: 99999999999999999999", 3600, intervalTooLong("\"99999999999999999999\"")},
      {"interval: .inf", 3600, intervalNotFinite("\".inf\"")},
      {"interval: -.Inf", 3600, intervalNotFinite("\"-.Inf\"")},
      {"interval: .nan", 3600, intervalNotFinite("\".nan\"")},
      {"interval: \"nan\"", 3600, intervalNotFinite("\"nan\"")},
      // a number with a unit of seconds
      {"interval: 3秒", 3, ""},
      {"interval: 2.5 秒", 2.5, ""},
      {"interval: 3s", 3, ""},
      {"interval: 3 S", 3, ""},
      {"interval: 4sec", 4, ""},
      {"interval: '4 SEC'", 4, ""},
      {"interval: 7200秒", 3600, intervalTooLong("\"7200秒\"")},
  };
  for (const auto& c : cases) {
    auto settings = settingsFrom(c.file);
    ASSERT_TRUE(settings.ok()) << c.file << ": " << settings.error().text;
    EXPECT_EQ(settings->intervalSeconds, c.seconds) << c.file;
    // A row without a warning compares against an empty vector, so an unexpected warning fails it
    // too.
    std::vector<std::string> warnings;
    if (!c.warning.empty()) {
      warnings.push_back(c.warning);
    }
    EXPECT_EQ(settings->warnings, warnings) << c.file;
  }
}

// Any other value would mean no pause at all: the run stops before any order, naming it.
TEST(RunSettings, IntervalThatIsNotANumberStops) {
  // A blank at either end of a quoted value is refused, although one may stand between a number
  // and its unit. So are a unit without a number and other units such as ms or 分. true is refused
  // here, while httpProxy takes it for 1. Lists and mappings are quoted in their one-line form.
  struct {
    const char* file;
    std::string quoted;
  } cases[] = {
      {"interval: abc", "\"abc\""},
      {"interval: 2秒钟", "\"2秒钟\""},
      {"interval: 秒", "\"秒\""},
      {"interval: s", "\"s\""},
      {"interval: 3 ms", "\"3 ms\""},
      {"interval: 3分", "\"3分\""},
      {"interval: \"2.5 \"", "\"2.5 \""},
      {"interval: \" 2\"", "\" 2\""},
      {"interval: \"\"", "\"\""},
      {"interval: true", "\"true\""},
      {"interval: 2024-01-31", "\"2024-01-31\""},
      {"interval: [1, 2]", "\"[1, 2]\""},
      {"interval: {a: 1}", "\"{a: 1}\""},
  };
  for (const auto& c : cases) {
    auto settings = settingsFrom(c.file);
    ASSERT_FALSE(settings.ok()) << c.file;
    EXPECT_EQ(settings.error().text, intervalError(c.quoted)) << c.file;
  }
  // The same value again with the message written out, so that a wrong text in intervalError
  // cannot agree with itself.
  auto spelled = settingsFrom("interval: abc");
  ASSERT_FALSE(spelled.ok());
  EXPECT_EQ(spelled.error().text,
            "config.txt 中 interval 的值 \"abc\" 不是数字：应为每次下单前暂停的秒数，例如 3、2.5 "
            "或 3秒");
}

TEST(RunSettings, Currency) {
  struct {
    const char* value;
    std::int64_t code;  // 0: an error naming `quoted`
    std::string quoted;
  } cases[] = {
      {"1", 1, ""},
      {"23", 23, ""},
      {"\"23\"", 23, ""},
      {"'023'", 23, ""},
      {"0x17", 23, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"0", 0, "\"0\""},
      {"-1", 0, "\"-1\""},
      {"1.5", 0, "\"1.5\""},
      {"23.0", 0, "\"23.0\""},
      {"abc", 0, "\"abc\""},
      {"\"\"", 0, "\"\""},
      {"\" 23\"", 0, "\" 23\""},
      {"\"+23\"", 0, "\"+23\""},
      {"\"0\"", 0, "\"0\""},
      {"\"99999999999999999999\"", 0, "\"99999999999999999999\""},
      {"true", 0, "\"true\""},
      {"[23]", 0, "\"[23]\""},
      {"CNY", 0, "\"CNY\""},
  };
  for (const auto& c : cases) {
    const std::string file = std::string("currency: ") + c.value;
    auto settings = settingsFrom(file);
    if (c.code > 0) {
      ASSERT_TRUE(settings.ok()) << file << ": " << settings.error().text;
      EXPECT_EQ(settings->currency, std::optional<std::int64_t>(c.code)) << file;
    } else {
      ASSERT_FALSE(settings.ok()) << file;
      EXPECT_EQ(settings.error().text, currencyError(c.quoted)) << file;
    }
  }
  auto spelled = settingsFrom("currency: abc");
  ASSERT_FALSE(spelled.ok());
  EXPECT_EQ(spelled.error().text,
            "config.txt 中 currency 的值 \"abc\" 无效：应为 Steam 货币代码（正整数，例如 1 为美元、"
            "23 为人民币）");
}

// 0 is a valid wait, so -1 marks the error rows here. A unit is not accepted: "60s" is refused,
// unlike for interval, and false does not count as 0.
TEST(RunSettings, ConfirmWait) {
  struct {
    const char* value;
    std::int64_t seconds;  // -1: an error naming `quoted`
    std::string quoted;
  } cases[] = {
      {"0", 0, ""},
      {"\"0\"", 0, ""},
      {"60", 60, ""},
      {"'600'", 600, ""},
      {"-1", -1, "\"-1\""},
      {"1.5", -1, "\"1.5\""},
      {"abc", -1, "\"abc\""},
      {"false", -1, "\"false\""},
      {"\"60s\"", -1, "\"60s\""},
      {"[60]", -1, "\"[60]\""},
  };
  for (const auto& c : cases) {
    const std::string file = std::string("confirmWait: ") + c.value;
    auto settings = settingsFrom(file);
    if (c.seconds >= 0) {
      ASSERT_TRUE(settings.ok()) << file << ": " << settings.error().text;
      EXPECT_EQ(settings->confirmWaitSeconds, c.seconds) << file;
    } else {
      ASSERT_FALSE(settings.ok()) << file;
      EXPECT_EQ(settings.error().text, confirmWaitError(c.quoted)) << file;
    }
  }
}

TEST(RunSettings, ReplaceOrdersIsTrueOrFalse) {
  struct {
    const char* file;
    int replace;  // -1: an error naming `quoted`
    std::string quoted;
  } cases[] = {
      {"", 0, ""},
      {"replaceOrders:", 0, ""},
      {"replaceOrders: true", 1, ""},
      {"replaceOrders: True", 1, ""},
      {"replaceOrders: \"true\"", 1, ""},
      {"replaceOrders: false", 0, ""},
      {"replaceorders: true", 1, ""},
      {"replaceOrders: yes", -1, "\"yes\""},
      {"replaceOrders: 1", -1, "\"1\""},
      {"replaceOrders: [true]", -1, "\"[true]\""},
  };
  for (const auto& c : cases) {
    auto settings = settingsFrom(c.file);
    if (c.replace >= 0) {
      ASSERT_TRUE(settings.ok()) << c.file << ": " << settings.error().text;
      EXPECT_EQ(settings->replaceOrders, c.replace == 1) << c.file;
    } else {
      ASSERT_FALSE(settings.ok()) << c.file;
      EXPECT_EQ(settings.error().text,
                "config.txt 中 replaceOrders 的值 " + c.quoted +
                    " 无效：应为 true（价格或数量不同时取消旧订单并重新下单）或 false")
          << c.file;
    }
  }
}

TEST(RunSettings, EveryBadValueIsNamedOnItsOwnLine) {
  auto settings = settingsFrom("interval: x\ncurrency: 0\nconfirmWait: -5\n");
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error().text, intervalError("\"x\"") + "\n" + currencyError("\"0\"") + "\n" +
                                       confirmWaitError("\"-5\""));
  // A refused httpProxy stands ahead of currency in the same text, and the good interval between
  // them adds no line.
  settings = settingsFrom("httpProxy: 127.0.0.1：7890\ninterval: 3\ncurrency: 0\n");
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error().text,
            "config.txt 中 httpProxy 的值 \"127.0.0.1：7890\" 无法识别：可写端口号如 7890，或 "
            "127.0.0.1:7890、http://127.0.0.1:7890、socks5://127.0.0.1:1080；-1 表示使用系统代理，"
            "0 表示不使用代理\n" +
                currencyError("\"0\""));
}

// An absent key and 0 both give a default ProxySetting, so they cannot be told apart afterwards.
// -1 stores just the kind with an empty URL, since the system proxy is looked up later, in
// chooseConnection.
TEST(RunSettings, ProxySetting) {
  using Kind = ProxySetting::Kind;
  for (auto [file, want] : {std::pair{"", ProxySetting{}},
                            {"httpProxy: 7890", ProxySetting{Kind::fixed, "http://127.0.0.1:7890"}},
                            {"httpProxy: -1", ProxySetting{Kind::system, ""}},
                            {"httpProxy: 0", ProxySetting{}}}) {
    auto settings = settingsFrom(file);
    ASSERT_TRUE(settings.ok()) << file;
    EXPECT_EQ(settings->proxy, want) << file;
  }
}

// A wait beyond an hour is cut to an hour, with a warning, however it is written.
TEST(RunSettings, ConfirmWaitIsCappedAtAnHour) {
  auto capped = [](const std::string& quoted) {
    return "config.txt 中 confirmWait 的值 " + quoted +
           " 超过一小时，本次最多等待一小时（3600 秒）";
  };
  // Whole numbers in exponent form are taken: 1.0e3 is 1000, and 1e10 is cut to 3600. Quoted
  // digits too many for 64 bits are cut as well, whereas the same digits are refused as a
  // currency.
  struct {
    const char* file;
    std::int64_t seconds;
    std::string warning;
  } cases[] = {
      {"confirmWait: 3600", 3600, ""},
      {"confirmWait: 3601", 3600, capped("\"3601\"")},
      {"confirmWait: 1e10", 3600, capped("\"1e10\"")},
      {"confirmWait: 1.0e3", 1000, ""},
      {"confirmWait: 9223372036854775807", 3600, capped("\"9223372036854775807\"")},
      {"confirmWait: \"99999999999999999999\"", 3600, capped("\"99999999999999999999\"")},
  };
  for (const auto& c : cases) {
    auto settings = settingsFrom(c.file);
    ASSERT_TRUE(settings.ok()) << c.file << ": " << settings.error().text;
    EXPECT_EQ(settings->confirmWaitSeconds, c.seconds) << c.file;
    std::vector<std::string> warnings;
    if (!c.warning.empty()) {
      warnings.push_back(c.warning);
    }
    EXPECT_EQ(settings->warnings, warnings) << c.file;
  }
  // These are errors and not capped: infinity, which for interval is only a warning, a negative
  // number, and a text that is no number.
  for (const char* file : {"confirmWait: .inf", "confirmWait: -1e10", "confirmWait: 1e10.5"}) {
    EXPECT_FALSE(settingsFrom(file).ok()) << file;
  }
}

TEST(RunSettings, FromConfigFiles) {
  // The way users save the file: a byte-order mark, Windows line ends, comments in Chinese,
  // keys in other letter cases, UTF-16 from Notepad.
  const std::string utf8 =
      "\xEF\xBB\xBF# 代理端口\r\nhttpProxy: 7890\r\nInterval: 1.5\r\nCURRENCY: \"23\"\r\n"
      "confirmwait: 0\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("currency: 23\r\nconfirmWait: 120\r\ninterval: 2\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  struct {
    const char* name;
    std::string bytes;
    double interval;
    std::int64_t currency;
    std::int64_t confirmWait;
  } cases[] = {
      {"utf-8 with BOM", utf8, 1.5, 23, 0},
      {"utf-16le", utf16, 2, 23, 120},
  };
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    dir.write("config.txt", c.bytes);
    auto config = loadConfig(dir.path());
    ASSERT_TRUE(config.ok()) << c.name << ": " << config.error().text;
    auto settings = runSettings(*config);
    ASSERT_TRUE(settings.ok()) << c.name << ": " << settings.error().text;
    EXPECT_EQ(settings->intervalSeconds, c.interval) << c.name;
    EXPECT_EQ(settings->currency, std::optional<std::int64_t>(c.currency)) << c.name;
    EXPECT_EQ(settings->confirmWaitSeconds, c.confirmWait) << c.name;
    EXPECT_TRUE(settings->warnings.empty()) << c.name;
  }

  testsupport::ScratchDir dir;
  dir.write("config.txt", "currency: 人民币\ninterval: 五\n");
  auto config = loadConfig(dir.path());
  ASSERT_TRUE(config.ok()) << config.error().text;
  auto settings = runSettings(*config);
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error().text, intervalError("\"五\"") + "\n" + currencyError("\"人民币\""));
}

}  // namespace
}  // namespace settings
