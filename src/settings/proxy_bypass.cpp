// Bypass patterns matched against the market's host.

#include "settings/proxy_bypass.h"

#include <optional>

#include "settings/split_list.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace settings {
namespace {

// --- Wildcard patterns -------------------------------------------------------------------------

struct PatternToken {
  enum class Type { Literal, Any, Star, Class };
  Type type = Type::Literal;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// One character of `s` at `i`; a byte that does not begin valid UTF-8 stands for itself.
char32_t nextChar(std::string_view s, size_t& i) {
  util::DecodedChar d = util::decodeUtf8(s.substr(i));
  i += d.length;
  // An invalid byte maps into the surrogate range, which valid UTF-8 cannot encode, so it never
  // equals a decoded character: 0xFF becomes 0xDCFF.
  return d.valid ? d.codepoint
                 : static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(s[i - 1]));
}

// A character of a class: escapes allowed; "-" and "]" not allowed here, and the class must go on.
std::optional<char32_t> classChar(std::string_view p, size_t& i) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') {
    return std::nullopt;
  }
  if (p[i] == '\\' && ++i >= p.size()) {
    return std::nullopt;
  }
  char32_t c = nextChar(p, i);
  // On success p[i] is therefore a readable character, which compilePattern relies on when it
  // looks for "-" without a bounds test. It also makes an unclosed class such as "[ab" malformed.
  if (i >= p.size()) {
    return std::nullopt;
  }
  return c;
}

// The tokens of a pattern; nothing when it is malformed.
std::optional<std::vector<PatternToken>> compilePattern(std::string_view p) {
  std::vector<PatternToken> tokens;
  size_t i = 0;
  while (i < p.size()) {
    PatternToken t;
    char c = p[i];
    if (c == '*') {
      ++i;
      t.type = PatternToken::Type::Star;
    } else if (c == '?') {
      ++i;
      t.type = PatternToken::Type::Any;
    } else if (c == '\\') {
      if (++i >= p.size()) {
        return std::nullopt;
      }
      t.ch = nextChar(p, i);
    } else if (c == '[') {
      ++i;
      t.type = PatternToken::Type::Class;
      if (i < p.size() && p[i] == '^') {
        t.negated = true;
        ++i;
      }
      while (true) {
        // A "]" closes the class only after at least one range, so "[]" and "[^]" are malformed.
        if (i < p.size() && p[i] == ']' && !t.ranges.empty()) {
          ++i;
          break;
        }
        auto lo = classChar(p, i);
        if (!lo) {
          return std::nullopt;
        }
        char32_t hi = *lo;
        if (p[i] == '-') {
          ++i;
          auto h = classChar(p, i);
          if (!h || *h < *lo) {
            return std::nullopt;
          }
          hi = *h;
        }
        t.ranges.emplace_back(*lo, hi);
      }
    } else {
      t.ch = nextChar(p, i);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool matchFrom(const std::vector<PatternToken>& tokens, size_t t, const std::u32string& s,
               size_t i) {
  while (t < tokens.size()) {
    const PatternToken& tok = tokens[t];
    if (tok.type == PatternToken::Type::Star) {
      // `k` runs up to and including s.size(), so a star may stand for nothing or for the whole
      // rest, dots included.
      for (size_t k = i; k <= s.size(); ++k) {
        if (matchFrom(tokens, t + 1, s, k)) {
          return true;
        }
      }
      return false;
    }
    if (i >= s.size()) {
      return false;
    }
    char32_t c = s[i];
    switch (tok.type) {
      case PatternToken::Type::Literal:
        if (c != tok.ch) {
          return false;
        }
        break;
      case PatternToken::Type::Class: {
        bool in = false;
        for (const auto& [lo, hi] : tok.ranges) {
          in = in || (c >= lo && c <= hi);
        }
        // Fails for a character outside a plain class and for one inside a negated class.
        if (in == tok.negated) {
          return false;
        }
        break;
      }
      default:
        break;
    }
    ++t;
    ++i;
  }
  return i == s.size();
}

std::u32string toChars(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    out += nextChar(s, i);
  }
  return out;
}

enum class PatternResult { Match, NoMatch, Malformed };

PatternResult matchPattern(std::string_view pattern, const std::u32string& host) {
  // Lowering the whole pattern also lowers its classes, so "[A-F]" is compiled as "[a-f]" and fits
  // the lowered host.
  auto tokens = compilePattern(util::asciiLower(pattern));
  if (!tokens) {
    return PatternResult::Malformed;
  }
  return matchFrom(*tokens, 0, host, 0) ? PatternResult::Match : PatternResult::NoMatch;
}

}  // namespace

bool bypassListMatches(std::string_view list, char separator, const ProxyTarget& target) {
  const std::u32string host = toChars(util::asciiLower(target.host));
  for (std::string_view raw : splitList(list, separator)) {
    std::string_view item = util::trimAscii(raw);
    if (item.empty()) {
      continue;
    }
    if (item == "<local>") {
      if (isLoopbackHost(target.host)) {
        return true;
      }
      continue;
    }
    PatternResult r = matchPattern(item, host);
    // For the host "api.example.com" the item "example.com" fails at first and matches as
    // "*.example.com"; "notexample.com" still fails for want of the dot. An item beginning with
    // "*" is taken only as written.
    if (r == PatternResult::NoMatch && item[0] != '*') {
      // Also the subdomains: "example.com" as "*.example.com", ".example.com" as "*.example.com".
      r = matchPattern((item[0] == '.' ? "*" : "*.") + std::string(item), host);
    }
    if (r == PatternResult::Match) {
      return true;
    }
    // Items after the malformed one are not tested; a match before it has already returned true.
    if (r == PatternResult::Malformed) {
      return false;
    }
  }
  return false;
}

}  // namespace settings
