// config.txt's values typed and checked into the run's settings.

#include "settings/run_settings.h"

#include <cmath>
#include <optional>

#include "util/ascii.h"
#include "util/integers.h"
#include "util/numparse.h"
#include "util/quote.h"

namespace settings {
namespace {

bool isAbsent(const YamlValue* value) {
  // A key written without a value counts as absent too, so its default stays in place.
  return value == nullptr || value->kind == YamlValue::Kind::Null;
}

// A whole number written as a YAML integer or as a text of decimal digits (leading zeros
// allowed, nothing else: no sign, no blanks).
std::optional<std::int64_t> wholeNumber(const YamlValue& value) {
  if (value.kind == YamlValue::Kind::Int) {
    return value.integer;
  }
  if (value.kind != YamlValue::Kind::Text) {
    return std::nullopt;
  }
  return util::digitsValue(value.text);
}

std::optional<double> number(const YamlValue& value) {
  switch (value.kind) {
    case YamlValue::Kind::Int:
      return static_cast<double>(value.integer);
    case YamlValue::Kind::Float:
      return value.number;
    case YamlValue::Kind::Text:
      return util::parseFloatLiteral(value.text);
    // A YAML true or false is not a number here, so it makes `interval` an error, although
    // readProxySetting accepts one for httpProxy.
    default:
      return std::nullopt;
  }
}

// A number of seconds: a number, or a text of a number followed by "秒", "s" or "sec" (any letter
// case), blanks allowed before the unit.
std::optional<double> seconds(const YamlValue& value) {
  if (std::optional<double> plain = number(value)) {
    return plain;
  }
  if (value.kind != YamlValue::Kind::Text) {
    return std::nullopt;
  }
  std::string_view text = value.text;
  for (std::string_view unit : {"秒", "sec", "s"}) {
    // The text must be longer than the unit, so a bare "s" is not cut down to nothing. "3 s" loses
    // the unit, then the blank, and "3" is parsed.
    if (text.size() > unit.size() &&
        util::equalsIgnoreAsciiCase(text.substr(text.size() - unit.size()), unit)) {
      text.remove_suffix(unit.size());
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
      }
      return util::parseFloatLiteral(text);
    }
  }
  return std::nullopt;
}

// A whole number of seconds: as wholeNumber reads it, or a decimal without a fraction ("1e10"),
// or a text of decimal digits too large for an integer; nothing for anything else or a negative.
std::optional<double> wholeSeconds(const YamlValue& value) {
  if (std::optional<std::int64_t> whole = wholeNumber(value)) {
    return static_cast<double>(*whole);
  }
  // Infinity equals its own floor, so the test for a finite number is needed to keep it out.
  if (value.kind == YamlValue::Kind::Float && std::isfinite(value.number) &&
      value.number == std::floor(value.number)) {
    return value.number;
  }
  // Reached by digits that overflow wholeNumber, such as "99999999999999999999". Read as a double,
  // they let the caller cut the value to the limit with a warning instead of rejecting it.
  if (value.kind == YamlValue::Kind::Text && !value.text.empty() &&
      value.text.find_first_not_of("0123456789") == std::string::npos) {
    return util::parseFloatLiteral(value.text);
  }
  return std::nullopt;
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

  if (util::Result<ProxySetting> proxy = readProxySetting(config.find("httpProxy")); proxy) {
    settings.proxy = *proxy;
  } else {
    addError(proxy.error().text);
  }

  if (const YamlValue* interval = config.find("interval"); !isAbsent(interval)) {
    if (std::optional<double> pause = seconds(*interval)) {
      settings.intervalSeconds = *pause;
      if (!std::isfinite(*pause)) {
        settings.intervalSeconds = maxIntervalSeconds;
        settings.warnings.push_back(valuePrefix("interval", *interval) +
                                    "不是有限的数，本次下单之间按一小时（3600 秒）暂停");
      } else if (*pause > maxIntervalSeconds) {
        settings.intervalSeconds = maxIntervalSeconds;
        settings.warnings.push_back(valuePrefix("interval", *interval) +
                                    "超过一小时，本次下单之间按一小时（3600 秒）暂停");
      }
    } else {
      addError(valuePrefix("interval", *interval) +
               "不是数字：应为每次下单前暂停的秒数，例如 3、2.5 或 3秒");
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
    std::optional<double> waitSeconds = wholeSeconds(*wait);
    if (waitSeconds && *waitSeconds >= 0) {
      if (*waitSeconds > static_cast<double>(maxConfirmWaitSeconds)) {
        settings.confirmWaitSeconds = maxConfirmWaitSeconds;
        settings.warnings.push_back(valuePrefix("confirmWait", *wait) +
                                    "超过一小时，本次最多等待一小时（3600 秒）");
      } else {
        settings.confirmWaitSeconds = static_cast<std::int64_t>(*waitSeconds);
      }
    } else {
      addError(valuePrefix("confirmWait", *wait) +
               "无效：应为在 Steam 手机应用中确认订单的等待秒数（0 或正整数，0 表示不等待）");
    }
  }

  if (const YamlValue* replace = config.find("replaceOrders"); !isAbsent(replace)) {
    if (replace->kind == YamlValue::Kind::Bool) {
      settings.replaceOrders = replace->boolean;
    } else if (replace->kind == YamlValue::Kind::Text &&
               (replace->text == "true" || replace->text == "false")) {
      settings.replaceOrders = replace->text == "true";
    } else {
      addError(valuePrefix("replaceOrders", *replace) +
               "无效：应为 true（价格或数量不同时取消旧订单并重新下单）或 false");
    }
  }

  if (!errors.empty()) {
    return util::makeError(errors);
  }
  return settings;
}

}  // namespace settings
