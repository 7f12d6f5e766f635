// Listing URLs in the item column read into the market hash name they name.

#include "orders/rows/listing_url.h"

#include <cstdio>

#include "market/site.h"
#include "util/ascii.h"
#include "util/hex.h"

namespace orders {
namespace {

bool isUnreserved(char c) {
  return util::isAsciiAlpha(c) || util::isAsciiDigit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

bool oneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

enum class Part { path, fragment };

// A character that may stand unescaped in a path (or fragment) as written.
bool mayStandAsWritten(char c, Part part) {
  return isUnreserved(c) || oneOf(c, "!$&'()*+,;=:[]/@%") || (part == Part::fragment && c == '?');
}

// A byte that is kept as it is when a decoded path (or fragment) is escaped anew.
bool keptWhenEscaping(char c, Part part) {
  return isUnreserved(c) || oneOf(c, "$&+,/:;=@") || (part == Part::fragment && c == '?');
}

// "%" and two hexadecimal digits become that byte; "+" becomes a space when `plusIsSpace`.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const int hi = util::hexDigitValue(text[i + 1]);
      const int lo = util::hexDigitValue(text[i + 2]);
      if (hi < 0 || lo < 0) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percentEscape(std::string_view decoded, Part part) {
  std::string out;
  for (char c : decoded) {
    if (keptWhenEscaping(c, part)) {
      out.push_back(c);
    } else {
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      util::appendHex(out, b, 2, util::HexCase::upper);
    }
  }
  return out;
}

// The path or fragment as the serialised URL writes it; nothing when a "%" escape is broken.
std::optional<std::string> reescape(std::string_view given, Part part) {
  auto decoded = percentDecode(given, false);
  if (!decoded) {
    return std::nullopt;
  }
  for (char c : given) {
    if (!mayStandAsWritten(c, part)) {
      return percentEscape(*decoded, part);
    }
  }
  return std::string(given);
}

std::string hexByte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace

std::optional<std::string_view> afterHttpScheme(std::string_view text) {
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (text.size() >= scheme.size() &&
        util::equalsIgnoreAsciiCase(text.substr(0, scheme.size()), scheme)) {
      return text.substr(scheme.size());
    }
  }
  return std::nullopt;
}

util::Result<std::string> stripQueryString(std::string_view url) {
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      return util::makeError("含有控制字符 " + hexByte(b));
    }
  }

  std::string_view rest = url;
  std::optional<std::string_view> fragment;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  bool bareQuery = false;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    bareQuery = q + 1 == rest.size();
    rest = rest.substr(0, q);  // the query goes
  }

  // scheme ":" "//" authority path
  std::size_t i = 0;
  if (rest.empty() || !util::isAsciiAlpha(rest[0])) {
    return util::makeError("不是绝对网址");
  }
  while (i < rest.size() &&
         (util::isAsciiAlpha(rest[i]) || util::isAsciiDigit(rest[i]) || oneOf(rest[i], "+-."))) {
    ++i;
  }
  if (rest.substr(i, 3) != "://") {
    return util::makeError("不是绝对网址");
  }
  std::string out;
  for (char c : rest.substr(0, i)) {
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  out += "://";
  rest = rest.substr(i + 3);
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  out += authority;

  const auto writtenPath = reescape(path, Part::path);
  if (!writtenPath) {
    return util::makeError("路径中有无效的 % 转义");
  }
  out += *writtenPath;
  if (bareQuery) {
    out += '?';
  }
  if (fragment) {
    const auto writtenFragment = reescape(*fragment, Part::fragment);
    if (!writtenFragment) {
      return util::makeError("片段中有无效的 % 转义");
    }
    if (!writtenFragment->empty()) {
      out += '#';
      out += *writtenFragment;
    }
  }
  return out;
}

std::optional<std::string> queryUnescape(std::string_view text) {
  return percentDecode(text, true);
}

util::Result<std::string> nameFromListingUrl(std::string_view url) {
  auto stripped = stripQueryString(url);
  if (!stripped) {
    return stripped.error();
  }
  std::string rest;
  std::string_view s = *stripped;
  for (;;) {
    const auto at = s.find(market::listingPrefix);
    if (at == std::string_view::npos) {
      rest += s;
      break;
    }
    rest += s.substr(0, at);
    s = s.substr(at + market::listingPrefix.size());
  }
  // A link copied with a slash after the name ("…/730/Fracture%20Case/") names the same item; a
  // slash the name really ends with is written %2F.
  while (!rest.empty() && rest.back() == '/') {
    rest.pop_back();
  }
  return queryUnescape(rest).value_or(std::string());
}

}  // namespace orders
