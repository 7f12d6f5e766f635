#include "workbook/detail/number_format.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "util/ascii.h"
#include "util/numformat.h"

namespace workbook::detail {

namespace {

// A non-negative decimal: 0.d1d2d3... times 10^exp. No leading or trailing zero digits; zero
// has no digits.
struct Decimal {
  std::string digits;
  int exp = 0;
};

void stripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
  }
  if (d.digits.empty()) {
    d.exp = 0;
  }
}

// The magnitude of `value` with its shortest round-trip digits, or 15 significant digits when
// the shortest form needs more (the precision a spreadsheet shows).
Decimal toDecimal(double value) {
  Decimal d;
  value = std::fabs(value);
  if (value == 0) {
    return d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') {
      digits += sci[i];
    }
  }
  if (digits.size() > 15) {
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    sci = std::string_view(buf, static_cast<size_t>(res.ptr - buf));
    e = sci.find('e');
    digits.clear();
    for (size_t i = 0; i < e; ++i) {
      if (sci[i] != '.') {
        digits += sci[i];
      }
    }
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  d.digits = digits;
  d.exp = exponent + 1;
  stripTrailingZeros(d);
  return d;
}

// Rounds half away from zero to `decimals` digits after the point.
Decimal roundDecimal(Decimal d, int decimals) {
  int keep = d.exp + decimals;
  if (keep >= static_cast<int>(d.digits.size())) {
    return d;
  }
  if (keep < 0) {
    return Decimal{};
  }
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    }
  }
  stripTrailingZeros(d);
  return d;
}

std::string groupThousands(const std::string& whole) {
  std::string out;
  size_t n = whole.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) {
      out += ',';
    }
    out += whole[i];
  }
  return out;
}

// The positional text of a rounded decimal with exactly `decimals` digits after the point.
std::string fixedText(const Decimal& d, int decimals, bool group) {
  std::string whole;
  if (d.exp <= 0 || d.digits.empty()) {
    whole = "0";
  } else {
    for (int i = 0; i < d.exp; ++i) {
      whole += i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
    }
  }
  std::string out = group ? groupThousands(whole) : whole;
  if (decimals > 0) {
    out += '.';
    for (int i = 0; i < decimals; ++i) {
      int pos = d.exp + i;  // index into digits of the (i+1)th decimal
      bool inside = !d.digits.empty() && pos >= 0 && pos < static_cast<int>(d.digits.size());
      out += inside ? d.digits[static_cast<size_t>(pos)] : '0';
    }
  }
  return out;
}

std::string signedFixed(double value, int decimals, bool group, int shift = 0) {
  Decimal d = toDecimal(value);
  if (!d.digits.empty()) {
    d.exp += shift;
  }
  d = roundDecimal(d, decimals);
  std::string text = fixedText(d, decimals, group);
  return (value < 0 && !d.digits.empty()) ? "-" + text : text;
}

// Exponent form with two decimals: 2.90E-01.
std::string scientificText(double value) {
  Decimal d = toDecimal(value);
  if (d.digits.empty()) {
    return "0.00E+00";
  }
  d = roundDecimal(d, 3 - d.exp);
  std::string mantissa = d.digits;
  mantissa.resize(3, '0');
  int exponent = d.exp - 1;
  std::string out = value < 0 ? "-" : "";
  out += mantissa[0];
  out += '.';
  out += mantissa.substr(1);
  out += exponent < 0 ? "E-" : "E+";
  out += util::twoDigits(exponent < 0 ? -exponent : exponent);
  return out;
}

// Accounting: commas, a negative value in parentheses, a positive one followed by a space.
std::string accountingText(double value, int decimals) {
  Decimal d = roundDecimal(toDecimal(value), decimals);
  std::string text = fixedText(d, decimals, true);
  if (value < 0 && !d.digits.empty()) {
    return "(" + text + ")";
  }
  return text + " ";
}

enum class DateKind { none, date, time, dateTime, elapsed };

DateKind builtinDateKind(int id) {
  switch (id) {
    case 14:
    case 15:
    case 16:
    case 17:
      return DateKind::date;
    case 18:
    case 19:
    case 20:
    case 21:
    case 45:
    case 47:
      return DateKind::time;
    case 22:
      return DateKind::dateTime;
    case 46:
      return DateKind::elapsed;
    default:
      return DateKind::none;
  }
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  return util::equalsIgnoreAsciiCase(text.substr(at, word.size()), word);
}

// Whether a custom format code shows a date or a time: its tokens outside quoted text, escaped
// characters, fill/space pairs and [..] modifiers (apart from elapsed [h], [m], [s]).
DateKind customDateKind(std::string_view code) {
  bool hasDate = false, hasTime = false, hasMonthOrMinute = false, elapsed = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = util::toAsciiLower(code[i]);
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      std::string_view inner =
          code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1);
      bool allSame = !inner.empty();
      for (char k : inner) {
        allSame = allSame && util::toAsciiLower(k) == util::toAsciiLower(inner[0]);
      }
      char first = inner.empty() ? '\0' : util::toAsciiLower(inner[0]);
      if (allSame && (first == 'h' || first == 'm' || first == 's')) {
        elapsed = true;
        hasTime = true;
      }
      i = end == std::string_view::npos ? code.size() : end;
    } else if (startsWithNoCase(code, i, "general")) {
      i += 6;
    } else if (startsWithNoCase(code, i, "am/pm")) {
      hasTime = true;
      i += 4;
    } else if (startsWithNoCase(code, i, "a/p")) {
      hasTime = true;
      i += 2;
    } else if (c == 'y' || c == 'd') {
      hasDate = true;
    } else if (c == 'h' || c == 's') {
      hasTime = true;
    } else if (c == 'm') {
      hasMonthOrMinute = true;
    }
  }
  if (elapsed) {
    return DateKind::elapsed;
  }
  // An m among hours or seconds is minutes; with days or years, or alone, it is a month.
  bool date = hasDate || (hasMonthOrMinute && !hasTime);
  if (date && hasTime) {
    return DateKind::dateTime;
  }
  if (date) {
    return DateKind::date;
  }
  return hasTime ? DateKind::time : DateKind::none;
}

// The date of a serial day number: days since 1899-12-31 in the 1900 system (which counts a
// 1900-02-29 the calendar lacks), since 1904-01-01 in the 1904 system.
std::string dateText(std::int64_t serialDay, bool date1904) {
  using namespace std::chrono;
  constexpr sys_days epoch1900{year{1899} / December / 30};  // serial 0, counting the extra day
  constexpr sys_days epoch1904{year{1904} / January / 1};
  sys_days day;
  if (date1904) {
    day = epoch1904 + days{serialDay};
  } else if (serialDay == 0) {
    return "1900-01-00";  // the day before 1900-01-01, as the 1900 date system shows it
  } else if (serialDay == 60) {
    return "1900-02-29";  // the 1900 system counts this day, which the calendar lacks
  } else if (serialDay < 60) {
    day = epoch1900 + days{serialDay + 1};
  } else {
    day = epoch1900 + days{serialDay};
  }
  year_month_day date{day};
  return std::to_string(static_cast<int>(date.year())) + "-" +
         util::twoDigits(static_cast<unsigned>(date.month())) + "-" +
         util::twoDigits(static_cast<unsigned>(date.day()));
}

std::string timeText(std::int64_t seconds) {
  return util::twoDigits(seconds / 3600) + ":" + util::twoDigits(seconds / 60 % 60) + ":" +
         util::twoDigits(seconds % 60);
}

// The largest serial a date can have (9999-12-31 in the 1900 system).
constexpr double maxDateSerial = 2958466;

std::string dateTimeText(double value, std::string_view text, DateKind kind, bool date1904) {
  if (!(value >= 0) || value >= maxDateSerial) {
    return std::string(text);
  }
  if (kind == DateKind::elapsed) {
    auto total = static_cast<std::int64_t>(std::llround(value * 86400));
    return std::to_string(total / 3600) + ":" + util::twoDigits(total / 60 % 60) + ":" +
           util::twoDigits(total % 60);
  }
  auto day = static_cast<std::int64_t>(std::floor(value));
  auto seconds =
      static_cast<std::int64_t>(std::llround((value - static_cast<double>(day)) * 86400));
  if (seconds >= 86400) {
    ++day;
    seconds -= 86400;
  }
  switch (kind) {
    case DateKind::date:
      return dateText(day, date1904);
    case DateKind::time:
      return timeText(seconds);
    default:
      return dateText(day, date1904) + " " + timeText(seconds);
  }
}

}  // namespace

std::string canonicalNumberText(double value) {
  if (value == 0) {
    return "0";  // also for -0
  }
  std::string text = util::shortestPositional(value);
  size_t length = text.size() - (text.find('.') == std::string::npos ? 0 : 1);
  if (length <= 15) {
    return text;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string out(buf, static_cast<size_t>(res.ptr - buf));
  for (char& c : out) {
    if (c == 'e') {
      c = 'E';
    }
  }
  return out;
}

std::optional<double> readNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    ++i;
  }
  size_t digits = 0;
  while (i < text.size() && util::isAsciiDigit(text[i])) {
    ++i, ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && util::isAsciiDigit(text[i])) {
      ++i, ++digits;
    }
  }
  if (digits == 0) {
    return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    size_t expDigits = 0;
    while (i < text.size() && util::isAsciiDigit(text[i])) {
      ++i, ++expDigits;
    }
    if (expDigits == 0) {
      return std::nullopt;
    }
  }
  if (i != text.size()) {
    return std::nullopt;
  }
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool showsDateOrTime(const NumberFormat& format) {
  DateKind kind = format.code.empty() ? builtinDateKind(format.id) : customDateKind(format.code);
  return kind != DateKind::none;
}

std::string formatNumber(double value, std::string_view text, const NumberFormat& format,
                         bool date1904) {
  if (!format.code.empty()) {
    DateKind kind = customDateKind(format.code);
    if (kind != DateKind::none) {
      return dateTimeText(value, text, kind, date1904);
    }
    // Other custom codes (currency such as $0.00, percent, placeholders) show the number as it
    // is stored.
    return std::string(text);
  }
  switch (format.id) {
    case 1:
      return signedFixed(value, 0, false);
    case 2:
      return signedFixed(value, 2, false);
    case 3:
      return signedFixed(value, 0, true);
    case 4:
      return signedFixed(value, 2, true);
    case 9:
      return signedFixed(value, 0, false, 2) + "%";
    case 10:
      return signedFixed(value, 2, false, 2) + "%";
    case 11:
    case 48:
      return scientificText(value);
    case 37:
    case 38:
      return accountingText(value, 0);
    case 39:
    case 40:
      return accountingText(value, 2);
    default:
      break;
  }
  DateKind kind = builtinDateKind(format.id);
  if (kind != DateKind::none) {
    return dateTimeText(value, text, kind, date1904);
  }
  return std::string(text);  // General, text (49) and the formats without a fixed rendering
}

}  // namespace workbook::detail
