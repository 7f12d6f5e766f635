// config.txt's plain scalars typed by the YAML 1.2 core schema.

#include "settings/yaml_scalars.h"

#include <cmath>
#include <optional>

#include "util/ascii.h"
#include "util/integers.h"
#include "util/numparse.h"

namespace settings {
namespace {

// Reads 1..maxDigits decimal digits at s[i]; -1 when there are none.
int readNumber(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits) {
  // Moves i past the digits it read, even when there are too few and the result is -1. With limits
  // 1 and 2, "123" gives 12 and leaves i at the 3, where the caller's test for a separator then
  // fails. The small digit limits used here also keep v from overflowing.
  size_t start = i;
  int v = 0;
  while (i < s.size() && util::isAsciiDigit(s[i]) && i - start < maxDigits) {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  return i - start >= minDigits ? v : -1;
}

// month must be 1 to 12, as it indexes the table; isTimestamp checks that first. February has 29
// days in 2000 but 28 in 1900.
int daysInMonth(int year, int month) {
  static constexpr int daysPerMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : daysPerMonth[month - 1];
}

// A plain date (2001-12-14) or date-time (2001-12-14T21:59:43.10-05:00, 2001-12-14 21:59:43).
bool isTimestamp(std::string_view s) {
  // Walks through the text once with i. Each separator test checks the range before s[i++] reads
  // the character and steps over it, so the order within those conditions matters.
  size_t i = 0;
  int year = readNumber(s, i, 4, 4);
  if (year < 0 || i >= s.size() || s[i++] != '-') {
    return false;
  }
  int month = readNumber(s, i, 1, 2);
  if (month < 1 || month > 12 || i >= s.size() || s[i++] != '-') {
    return false;
  }
  int day = readNumber(s, i, 1, 2);
  if (day < 1 || day > daysInMonth(year, month)) {
    return false;
  }
  if (i == s.size()) {
    return true;
  }
  // One "T" or a run of blanks may separate date and time. Once past it a full time is required,
  // so a date with trailing blanks is no timestamp.
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (isYamlBlank(s[i])) {
    while (i < s.size() && isYamlBlank(s[i])) {
      ++i;
    }
  } else {
    return false;
  }
  int hour = readNumber(s, i, 1, 2);
  if (hour < 0 || hour > 23 || i >= s.size() || s[i++] != ':') {
    return false;
  }
  int minute = readNumber(s, i, 2, 2);
  if (minute < 0 || minute > 59 || i >= s.size() || s[i++] != ':') {
    return false;
  }
  int second = readNumber(s, i, 2, 2);
  if (second < 0 || second > 59) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && util::isAsciiDigit(s[i])) {
      ++i;
    }
  }
  while (i < s.size() && isYamlBlank(s[i])) {
    ++i;
  }
  if (i == s.size()) {
    return true;
  }
  // Only an upper-case Z is accepted, and nothing may follow it.
  if (s[i] == 'Z') {
    return i + 1 == s.size();
  }
  if (s[i] != '+' && s[i] != '-') {
    return false;
  }
  ++i;
  // "+5", "+05" and "+05:30" pass. "+0530" does not: two digits are read as hours and the rest
  // fails the final test for the end.
  int offHours = readNumber(s, i, 1, 2);
  if (offHours < 0) {
    return false;
  }
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (readNumber(s, i, 2, 2) < 0) {
      return false;
    }
  }
  return i == s.size();
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isYamlFloat(std::string_view s) {
  size_t i = 0;
  // Steps over a run of digits and returns its length, so that callers can insist on at least one.
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && util::isAsciiDigit(s[i])) {
      ++i;
    }
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) {
      return false;
    }
  } else {
    if (digits() == 0) {
      return false;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      // Digits after the point are optional here because some came before it: "1." passes, while
      // "." alone fails in the branch above.
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return false;
    }
  }
  return i == s.size();
}

std::optional<double> specialFloat(std::string_view s) {
  double sign = 1;
  std::string_view body = s;
  // A sign goes with infinity only: "-.inf" gives negative infinity, "+.nan" gives nothing.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    sign = body[0] == '-' ? -1 : 1;
    body.remove_prefix(1);
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
      return sign * HUGE_VAL;
    }
    return std::nullopt;
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return HUGE_VAL;
  }
  if (body == ".nan" || body == ".NaN" || body == ".NAN") {
    return std::nan("");
  }
  return std::nullopt;
}

}  // namespace

bool isNullScalar(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

YamlValue resolvePlainScalar(std::string_view text) {
  YamlValue v;
  v.text = text;
  if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
      text == "FALSE") {
    v.kind = YamlValue::Kind::Bool;
    // The spelling is already known to be one of the six, so the first letter is enough.
    v.boolean = text[0] == 't' || text[0] == 'T';
    return v;
  }
  if (isTimestamp(text)) {
    v.kind = YamlValue::Kind::Timestamp;
    return v;
  }
  if (auto special = specialFloat(text)) {
    v.kind = YamlValue::Kind::Float;
    v.number = *special;
    return v;
  }
  // A number has to begin with a digit, sign or point, so words and "_1" go straight to text.
  if (!text.empty() &&
      (util::isAsciiDigit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
    std::string plain;
    for (char c : text) {
      // Underscores are dropped for parsing only: "1_000" becomes the integer 1000 while v.text
      // stays "1_000".
      if (c != '_') {
        plain += c;
      }
    }
    // Integers are tried first because "10" also fits the float pattern.
    if (auto i = util::parseIntLiteral(plain)) {
      v.kind = YamlValue::Kind::Int;
      v.integer = *i;
      return v;
    }
    // Also an integer too large for 64 bits: it keeps its approximate value as a float.
    if (isYamlFloat(plain)) {
      if (auto f = util::parseFloatLiteral(plain)) {
        v.kind = YamlValue::Kind::Float;
        v.number = *f;
        return v;
      }
    }
  }
  v.kind = YamlValue::Kind::Text;
  return v;
}

std::string writtenForm(const YamlValue& value) {
  switch (value.kind) {
    case YamlValue::Kind::Null:
      return "null";
    case YamlValue::Kind::List: {
      std::string out = "[";
      for (const YamlValue& item : value.items) {
        out += (out.size() > 1 ? ", " : "") + writtenForm(item);
      }
      return out + "]";
    }
    case YamlValue::Kind::Map: {
      std::string out = "{";
      for (const YamlEntry& entry : value.entries) {
        out += (out.size() > 1 ? ", " : "") + entry.key + ": " + writtenForm(entry.value);
      }
      return out + "}";
    }
    default:
      // Scalars come out as they were written, so an integer spelled "1_000" is not reformatted.
      return value.text;
  }
}

namespace {

// The number `value` stands for: a bool as 1 or 0, an integer as it is, a float through
// `fromFloat`, a text through `fromText`; 0 for nothing and for anything else.
template <typename Number, typename FromFloat, typename FromText>
Number numberOf(const YamlValue* value, FromFloat fromFloat, FromText fromText) {
  if (value == nullptr) {
    return 0;
  }
  switch (value->kind) {
    case YamlValue::Kind::Bool:
      return value->boolean ? 1 : 0;
    case YamlValue::Kind::Int:
      return static_cast<Number>(value->integer);
    case YamlValue::Kind::Float:
      return fromFloat(value->number);
    case YamlValue::Kind::Text:
      return fromText(value->text);
    default:
      return 0;
  }
}

}  // namespace

std::int64_t readInt(const YamlValue* value) {
  return numberOf<std::int64_t>(
      value,
      [](double number) -> std::int64_t {
        const double t = std::trunc(number);
        return util::withinInt64(t) ? static_cast<std::int64_t>(t) : 0;
      },
      [](const std::string& text) {
        return util::parseIntLiteral(util::cutZeroDecimals(text)).value_or(0);
      });
}

double readFloat(const YamlValue* value) {
  return numberOf<double>(
      value, [](double number) { return number; },
      [](const std::string& text) { return util::parseFloatLiteral(text).value_or(0); });
}

}  // namespace settings
