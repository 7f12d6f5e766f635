#include "settings/system_proxy.h"

#include <array>
#include <cstdio>

#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace settings {
namespace {

// --- Small text helpers ------------------------------------------------------------------------

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

char lowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = lowerChar(c);
  }
  return out;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// --- URL authority -----------------------------------------------------------------------------

struct Authority {
  std::string scheme;
  std::string host;  // IPv6 with brackets
  std::string port;  // digits, possibly empty
};

// A character that may stand in a host name: unreserved, sub-delims, "%" or non-ASCII.
bool isHostChar(char c) {
  if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c)) {
    return true;
  }
  return std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Parses "scheme://userinfo@host:port/path" or "//host:port..." down to scheme, host and port.
util::Result<Authority> parseAuthority(std::string_view url) {
  auto fail = [&](const std::string& problem) {
    return util::makeError("parse " + util::quote(url) + ": " + problem);
  };
  Authority a;
  std::string_view rest = url;
  if (!rest.starts_with("//")) {
    size_t colon = rest.find(':');
    if (colon == 0) {
      return fail("missing protocol scheme");
    }
    std::string_view scheme = rest.substr(0, colon);
    bool valid = colon != std::string_view::npos && isAlpha(scheme[0]);
    for (char c : scheme) {
      valid = valid && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
    }
    if (!valid) {
      return fail("first path segment in URL cannot contain colon");
    }
    a.scheme = lowerAscii(scheme);
    rest.remove_prefix(colon + 1);
    if (!rest.starts_with("//")) {
      return a;  // no authority, no host
    }
  }
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view colonPort;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return fail("missing ']' in host");
    }
    host = authority.substr(0, close + 1);
    colonPort = authority.substr(close + 1);
    if (!colonPort.empty() && colonPort[0] != ':') {
      return fail("invalid port " + util::quote(colonPort) + " after host");
    }
    std::string_view inner = host.substr(1, host.size() - 2);
    size_t zone = inner.find('%');
    for (char c : inner.substr(0, zone)) {
      if (!isHex(c) && c != ':' && c != '.') {
        return fail("invalid character " + util::quote(std::string(1, c)) + " in host name");
      }
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      colonPort = authority.substr(colon);
    }
    for (char c : host) {
      if (!isHostChar(c)) {
        return fail("invalid character " + util::quote(std::string(1, c)) + " in host name");
      }
    }
  }
  if (!colonPort.empty()) {
    for (char c : colonPort.substr(1)) {
      if (!isDigit(c)) {
        return fail("invalid port " + util::quote(colonPort) + " after host");
      }
    }
    a.port = colonPort.substr(1);
  }
  a.host = host;
  return a;
}

// --- Addresses ---------------------------------------------------------------------------------

std::optional<std::array<int, 4>> parseIPv4(std::string_view s) {
  std::array<int, 4> out{};
  std::vector<std::string_view> parts = split(s, '.');
  if (parts.size() != 4) {
    return std::nullopt;
  }
  for (size_t i = 0; i < 4; ++i) {
    std::string_view p = parts[i];
    if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) {
      return std::nullopt;
    }
    int v = 0;
    for (char c : p) {
      if (!isDigit(c)) {
        return std::nullopt;
      }
      v = v * 10 + (c - '0');
    }
    if (v > 255) {
      return std::nullopt;
    }
    out[i] = v;
  }
  return out;
}

// The eight 16-bit groups of an IPv6 address (an embedded dotted IPv4 tail allowed).
std::optional<std::array<unsigned, 8>> parseIPv6(std::string_view s) {
  auto groupsOf = [](std::string_view part, std::vector<unsigned>& out) {
    if (part.empty()) {
      return true;
    }
    std::vector<std::string_view> items = split(part, ':');
    for (size_t i = 0; i < items.size(); ++i) {
      std::string_view g = items[i];
      if (i + 1 == items.size() && g.find('.') != std::string_view::npos) {
        auto v4 = parseIPv4(g);
        if (!v4) {
          return false;
        }
        out.push_back(static_cast<unsigned>((*v4)[0] << 8 | (*v4)[1]));
        out.push_back(static_cast<unsigned>((*v4)[2] << 8 | (*v4)[3]));
        continue;
      }
      if (g.empty() || g.size() > 4) {
        return false;
      }
      unsigned v = 0;
      for (char c : g) {
        if (!isHex(c)) {
          return false;
        }
        v = v * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : lowerChar(c) - 'a' + 10);
      }
      out.push_back(v);
    }
    return true;
  };
  std::vector<unsigned> head;
  std::vector<unsigned> tail;
  size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    if (!groupsOf(s, head) || head.size() != 8) {
      return std::nullopt;
    }
  } else {
    if (s.find("::", gap + 1) != std::string_view::npos || !groupsOf(s.substr(0, gap), head) ||
        !groupsOf(s.substr(gap + 2), tail) || head.size() + tail.size() > 7) {
      return std::nullopt;
    }
  }
  std::array<unsigned, 8> out{};
  for (size_t i = 0; i < head.size(); ++i) {
    out[i] = head[i];
  }
  for (size_t i = 0; i < tail.size(); ++i) {
    out[8 - tail.size() + i] = tail[i];
  }
  return out;
}

bool isLoopbackHost(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
  }
  if (lowerAscii(host) == "localhost") {
    return true;
  }
  if (auto v4 = parseIPv4(host)) {
    return (*v4)[0] == 127;
  }
  host = host.substr(0, host.find('%'));
  if (auto v6 = parseIPv6(host)) {
    const std::array<unsigned, 8>& g = *v6;
    bool zeroHead = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0;
    if (zeroHead && g[5] == 0 && g[6] == 0 && g[7] == 1) {
      return true;  // ::1
    }
    return zeroHead && g[5] == 0xFFFF && (g[6] >> 8) == 127;  // ::ffff:127.x.x.x
  }
  return false;
}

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
  auto tokens = compilePattern(lowerAscii(pattern));
  if (!tokens) {
    return PatternResult::Malformed;
  }
  return matchFrom(*tokens, 0, host, 0) ? PatternResult::Match : PatternResult::NoMatch;
}

// --- Sources -----------------------------------------------------------------------------------

std::optional<SystemProxy> lastOf(const std::vector<SystemProxy>& list) {
  if (list.empty()) {
    return std::nullopt;
  }
  return list.back();
}

std::optional<SystemProxy> fromEnvironment(std::string_view protocol, const ProxyTarget& target,
                                           const ProxyLookupDeps& deps) {
  const std::string proxyNames[] = {upperAscii(protocol) + "_PROXY",
                                    lowerAscii(protocol) + "_proxy"};
  const std::string bypassNames[] = {"NO_PROXY", "no_proxy"};
  for (const std::string& name : proxyNames) {
    const std::string raw = deps.getEnv(name).value_or("");
    std::string_view value = trim(raw);
    if (value.empty()) {
      continue;
    }
    auto proxy = parseProxyEntry(value);
    if (!proxy) {
      deps.diagnostic("[env] failed to parse " + util::quote(name) +
                      " value: " + proxy.error().text);
      continue;
    }
    bool bypassed = false;
    for (const std::string& bypassName : bypassNames) {
      const std::string list = deps.getEnv(bypassName).value_or("");
      if (list.empty()) {
        continue;
      }
      bypassed = bypassListMatches(list, ',', target);
      deps.diagnostic("[env] " + util::quote(bypassName) + "=" + util::quote(list) +
                      ", targetUrl=" + target.display +
                      ", bypass=" + (bypassed ? "true" : "false"));
      if (bypassed) {
        break;
      }
    }
    if (!bypassed) {
      return proxy.value();
    }
  }
  return std::nullopt;
}

platform::ProxyCleanupNotice tagged(const ProxyLookupDeps& deps, const std::string& tag) {
  return [&deps, tag](const std::string& text) { deps.diagnostic(tag + " " + text); };
}

}  // namespace

ProxyTarget parseProxyTarget(std::string_view protocol, std::string_view targetUrl) {
  std::string url(trim(targetUrl));
  if (url.find("://") == std::string::npos) {
    url = std::string(protocol) + "://" + url;
  }
  ProxyTarget t;
  auto a = parseAuthority(url);
  if (!a) {
    t.host = "*";
    t.display = "*";
    return t;
  }
  t.scheme = a->scheme;
  t.host = a->host.empty() ? "*" : a->host;
  t.display = t.scheme + "://" + t.host;
  if (!a->host.empty() && !a->port.empty()) {
    t.display += ":" + a->port;
  }
  return t;
}

util::Result<SystemProxy> parseProxyEntry(std::string_view entry) {
  std::string text(trim(entry));
  if (text.find("://") == std::string::npos) {
    text = "//" + text;
  }
  auto a = parseAuthority(text);
  if (!a) {
    return a.error();
  }
  if (a->host.empty()) {
    return util::makeError("no host in proxy URL " + util::quote(text));
  }
  SystemProxy proxy;
  proxy.host = a->host;
  unsigned long port = 0;
  for (char c : a->port) {
    port = port * 10 + static_cast<unsigned long>(c - '0');
    if (port > 65535) {
      return util::makeError("invalid port " + util::quote(a->port) + " in proxy URL " +
                             util::quote(text));
    }
  }
  proxy.port = port == 0 ? 8443 : static_cast<std::uint16_t>(port);
  return proxy;
}

bool bypassListMatches(std::string_view list, char separator, const ProxyTarget& target) {
  const std::u32string host = toChars(lowerAscii(target.host));
  for (std::string_view raw : split(list, separator)) {
    std::string_view item = trim(raw);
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
    if (r == PatternResult::NoMatch && item[0] != '*') {
      // Also the subdomains: "example.com" as "*.example.com", ".example.com" as "*.example.com".
      r = matchPattern((item[0] == '.' ? "*" : "*.") + std::string(item), host);
    }
    if (r == PatternResult::Match) {
      return true;
    }
    if (r == PatternResult::Malformed) {
      return false;
    }
  }
  return false;
}

std::optional<std::vector<SystemProxy>> proxyList(std::string_view proxy, std::string_view bypass,
                                                  std::string_view protocol,
                                                  const ProxyTarget& target,
                                                  const ProxyDiagnostic& diagnostic) {
  if (!bypass.empty() && bypassListMatches(bypass, ';', target)) {
    return std::vector<SystemProxy>{};
  }
  std::vector<std::string_view> kept;
  for (std::string_view entry : split(trim(proxy), ';')) {
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos) {
      if (trim(entry.substr(0, eq)) != protocol) {
        continue;
      }
      entry = entry.substr(eq + 1);
    }
    entry = trim(entry);
    if (!entry.empty()) {
      kept.push_back(entry);
    }
  }
  if (kept.empty()) {
    return std::nullopt;
  }
  std::vector<SystemProxy> list;
  for (std::string_view entry : kept) {
    auto parsed = parseProxyEntry(entry);
    if (!parsed) {
      diagnostic("Failed to parse proxy URL " + util::quote(entry));
      continue;
    }
    list.push_back(parsed.value());
  }
  return list;
}

std::string formatDiagnosticLine(const util::LocalTime& t, std::string_view rest) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return prefix + std::string(rest) + "\n";
}

ProxyLookupDeps systemProxyLookupDeps() {
  ProxyLookupDeps deps;
  deps.getEnv = [](const std::string& name) { return platform::getEnv(name); };
  deps.diagnostic = [](const std::string& rest) {
    platform::writeOriginalStderr(formatDiagnosticLine(platform::localNow(), rest));
  };
  deps.systemSettingsAvailable = platform::systemProxySettingsAvailable;
  deps.userProxyConfig = platform::currentUserProxyConfig;
  deps.proxyForUrl = platform::proxyForUrl;
  deps.defaultProxyConfig = platform::defaultProxyConfig;
  return deps;
}

std::optional<SystemProxy> lookupSystemProxy(const std::string& protocol,
                                             const std::string& targetUrl) {
  return lookupSystemProxy(protocol, targetUrl, systemProxyLookupDeps());
}

std::optional<SystemProxy> lookupSystemProxy(const std::string& protocol,
                                             const std::string& targetUrl,
                                             const ProxyLookupDeps& deps) {
  const ProxyTarget target = parseProxyTarget(protocol, targetUrl);
  if (auto proxy = fromEnvironment(protocol, target, deps)) {
    return proxy;
  }
  if (!deps.systemSettingsAvailable()) {
    return std::nullopt;
  }

  auto user = deps.userProxyConfig(tagged(deps, "[ie]"));
  if (!user) {
    deps.diagnostic("[ie] Failed to read IE proxy config: " + user.error().text);
  } else {
    if (user->autoDetect) {
      auto found = deps.proxyForUrl(target.display, "", tagged(deps, "[autodetect]"));
      if (!found) {
        deps.diagnostic("[autodetect] No proxy discovered via AutoDetect: " + found.error().text);
      } else if (found->has_value()) {
        auto list =
            proxyList((*found)->proxy, (*found)->proxyBypass, protocol, target, deps.diagnostic);
        if (list) {
          return lastOf(*list);
        }
      }
    }
    if (!user->autoConfigUrl.empty()) {
      auto found =
          deps.proxyForUrl(target.display, user->autoConfigUrl, tagged(deps, "[autoconfig]"));
      if (!found) {
        deps.diagnostic("[autoconfig] No proxy discovered via AutoConfigUrl, " +
                        user->autoConfigUrl + ": " + found.error().text);
      } else if (found->has_value()) {
        auto list =
            proxyList((*found)->proxy, (*found)->proxyBypass, protocol, target, deps.diagnostic);
        if (list) {
          return lastOf(*list);
        }
      }
    }
    if (auto list = proxyList(user->proxy, user->proxyBypass, protocol, target, deps.diagnostic)) {
      return lastOf(*list);
    }
  }

  auto fallback = deps.defaultProxyConfig(tagged(deps, "[default]"));
  if (!fallback) {
    deps.diagnostic("[default] Failed to parse WinHttp default proxy info: " +
                    fallback.error().text);
    return std::nullopt;
  }
  if (auto list =
          proxyList(fallback->proxy, fallback->proxyBypass, protocol, target, deps.diagnostic)) {
    return lastOf(*list);
  }
  return std::nullopt;
}

}  // namespace settings
