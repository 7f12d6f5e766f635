// The JSON scanner: values passed over by their brackets, members found without a tree.

#include "market/json_scan.h"

#include "util/ascii.h"
#include "util/integers.h"
#include "util/lenient_json.h"

namespace market::scan {
namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

std::size_t skipBlanks(std::string_view t, std::size_t pos) {
  while (pos < t.size() && static_cast<unsigned char>(t[pos]) <= 0x20) {
    ++pos;
  }
  return pos;
}

std::size_t skipString(std::string_view t, std::size_t pos) {
  for (std::size_t i = pos + 1; i < t.size(); ++i) {
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return npos;
}

std::size_t skipValue(std::string_view t, std::size_t pos) {
  if (pos >= t.size()) {
    return npos;
  }
  const char c = t[pos];
  if (c == '"') {
    return skipString(t, pos);
  }
  if (c == '{' || c == '[') {
    // Both kinds of bracket share one count: {"a":[1]} goes 1, 2, 1, 0. Strings are stepped over
    // whole, so brackets inside them do not count.
    std::size_t depth = 0;
    for (std::size_t i = pos; i < t.size(); ++i) {
      const char d = t[i];
      if (d == '"') {
        const std::size_t end = skipString(t, i);
        if (end == npos) {
          return npos;
        }
        i = end - 1;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if ((d == '}' || d == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return npos;
  }
  std::size_t i = pos;
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ':' &&
         static_cast<unsigned char>(t[i]) > 0x20) {
    ++i;
  }
  return i == pos ? npos : i;
}

std::optional<std::string> smallString(std::string_view span, std::size_t limit) {
  if (span.empty() || span[0] != '"' || span.size() > limit) {
    return std::nullopt;
  }
  std::optional<util::JsonValue> value = util::readLeadingValue(span);
  if (!value || value->kind != util::JsonValue::Kind::String) {
    return std::nullopt;
  }
  return std::move(value->text);
}

std::string smallText(std::string_view span) {
  if (!span.empty() && span[0] != '"' && span[0] != '{' && span[0] != '[' &&
      span.size() <= maxSmallBytes) {
    return std::string(span);
  }
  return smallString(span).value_or(std::string());
}

// Takes 123 and "123" alike and keeps leading zeros; a sign, a decimal point or an empty text
// gives nothing.
std::optional<std::string> digitsText(std::string_view span) {
  if (span.empty() || span[0] == '{' || span[0] == '[') {
    return std::nullopt;
  }
  std::string text = smallText(span);
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (!util::isAsciiDigit(c)) {
      return std::nullopt;
    }
  }
  return text;
}

std::optional<std::int64_t> digitsNumber(std::optional<std::string_view> span) {
  if (!span) {
    return std::nullopt;
  }
  const std::optional<std::string> digits = digitsText(*span);
  return digits ? util::digitsValue(*digits) : std::nullopt;
}

std::optional<std::string_view> memberOf(std::string_view t, std::string_view name) {
  std::optional<std::string_view> found;
  forEachMember(t, [&](const std::string& member, std::string_view value) {
    if (member == name) {
      found = value;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace market::scan
