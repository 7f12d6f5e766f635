#include "settings/run_settings.h"

#include <cmath>
#include <limits>
#include <optional>

#include "util/ascii.h"
#include "util/numparse.h"
#include "util/quote.h"

namespace settings {
namespace {

bool isAbsent(const YamlValue* value) {
  return value == nullptr || value->kind == YamlValue::Kind::Null;
}

// A whole number written as a YAML integer or as a text of decimal digits (leading zeros
// allowed, nothing else: no sign, no blanks).
std::optional<std::int64_t> wholeNumber(const YamlValue& value) {
  if (value.kind == YamlValue::Kind::Int) {
    return value.integer;
  }
  if (value.kind != YamlValue::Kind::Text || value.text.empty()) {
    return std::nullopt;
  }
  std::int64_t n = 0;
  for (char c : value.text) {
    if (!util::isAsciiDigit(c) || n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) {
      return std::nullopt;
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<double> number(const YamlValue& value) {
  switch (value.kind) {
    case YamlValue::Kind::Int:
      return static_cast<double>(value.integer);
    case YamlValue::Kind::Float:
      return value.number;
    case YamlValue::Kind::Text:
      return util::parseFloatLiteral(value.text);
    default:
      return std::nullopt;
  }
}

// "config.txt 中 <key> 的值 "<value>" "
std::string valuePrefix(std::string_view key, const YamlValue& value) {
  return "config.txt 中 " + std::string(key) + " 的值 " + util::quote(writtenForm(value)) + " ";
}

}  // namespace

util::Result<RunSettings> runSettings(const Config& config) {
  RunSettings settings;
  std::string errors;
  auto addError = [&errors](const std::string& line) {
    errors += (errors.empty() ? "" : "\n") + line;
  };

  if (const YamlValue* interval = config.find("interval"); !isAbsent(interval)) {
    if (std::optional<double> seconds = number(*interval)) {
      settings.intervalSeconds = *seconds;
      if (!std::isfinite(*seconds)) {
        settings.intervalSeconds = maxIntervalSeconds;
        settings.warnings.push_back(valuePrefix("interval", *interval) +
                                    "不是有限的数，本次下单之间按一小时（3600 秒）暂停");
      } else if (*seconds > maxIntervalSeconds) {
        settings.intervalSeconds = maxIntervalSeconds;
        settings.warnings.push_back(valuePrefix("interval", *interval) +
                                    "超过一小时，本次下单之间按一小时（3600 秒）暂停");
      }
    } else {
      settings.warnings.push_back(valuePrefix("interval", *interval) +
                                  "不是数字，本次下单之间不暂停");
    }
  }

  if (const YamlValue* currency = config.find("currency"); !isAbsent(currency)) {
    std::optional<std::int64_t> code = wholeNumber(*currency);
    if (code && *code > 0) {
      settings.currency = *code;
    } else {
      addError(valuePrefix("currency", *currency) +
               "无效：应为 Steam 货币代码（正整数，例如 1 为美元、23 为人民币）");
    }
  }

  if (const YamlValue* wait = config.find("confirmWait"); !isAbsent(wait)) {
    std::optional<std::int64_t> seconds = wholeNumber(*wait);
    if (seconds && *seconds >= 0) {
      settings.confirmWaitSeconds = *seconds;
    } else {
      addError(valuePrefix("confirmWait", *wait) +
               "无效：应为在 Steam 手机应用中确认订单的等待秒数（0 或正整数，0 表示不等待）");
    }
  }

  if (!errors.empty()) {
    return util::makeError(errors);
  }
  return settings;
}

}  // namespace settings
