// Proxy addresses read from how the proxy settings write them.

#include "settings/proxy_address.h"

#include <array>

#include "settings/split_list.h"
#include "util/ascii.h"
#include "util/hex.h"
#include "util/integers.h"
#include "util/quote.h"

namespace settings {
namespace {

// --- URL authority -----------------------------------------------------------------------------

struct Authority {
  std::string scheme;
  // Empty when the text names no host; parseProxyTarget turns that into "*", parseProxyEntry into
  // an error.
  std::string host;  // IPv6 with brackets
  std::string port;  // digits, possibly empty
};

// A character that may stand in a host name: unreserved, sub-delims, "%" or non-ASCII.
bool isHostChar(char c) {
  if (static_cast<unsigned char>(c) >= 0x80 || util::isAsciiAlpha(c) || util::isAsciiDigit(c)) {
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
    bool valid = colon != std::string_view::npos && util::isAsciiAlpha(scheme[0]);
    for (char c : scheme) {
      valid = valid &&
              (util::isAsciiAlpha(c) || util::isAsciiDigit(c) || c == '+' || c == '-' || c == '.');
    }
    if (!valid) {
      return fail("first path segment in URL cannot contain colon");
    }
    a.scheme = util::asciiLower(scheme);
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
      if (!util::isHexDigit(c) && c != ':' && c != '.') {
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
      if (!util::isAsciiDigit(c)) {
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
  std::vector<std::string_view> parts = splitList(s, '.');
  if (parts.size() != 4) {
    return std::nullopt;
  }
  for (size_t i = 0; i < 4; ++i) {
    std::string_view p = parts[i];
    if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) {
      return std::nullopt;
    }
    const std::optional<unsigned> v = util::parseDigits<unsigned>(p);
    if (!v || *v > 255) {
      return std::nullopt;
    }
    out[i] = static_cast<int>(*v);
  }
  return out;
}

// The eight 16-bit groups of an IPv6 address (an embedded dotted IPv4 tail allowed).
std::optional<std::array<unsigned, 8>> parseIPv6(std::string_view s) {
  auto groupsOf = [](std::string_view part, std::vector<unsigned>& out) {
    if (part.empty()) {
      return true;
    }
    std::vector<std::string_view> items = splitList(part, ':');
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
        if (!util::isHexDigit(c)) {
          return false;
        }
        v = v * 16 + static_cast<unsigned>(util::hexDigitValue(c));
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

// A host name: labels of letters, digits, "-" and "_" joined by single dots, no label beginning
// or ending with "-". Digits and dots alone must make an IPv4 address.
bool isProxyHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) {
    return false;
  }
  bool onlyDigits = true;
  for (std::string_view label : splitList(host, '.')) {
    // splitList keeps empty items, so a leading, trailing or doubled dot shows up here as an empty
    // label.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!util::isAsciiAlpha(c) && !util::isAsciiDigit(c) && c != '-' && c != '_') {
        return false;
      }
      onlyDigits = onlyDigits && util::isAsciiDigit(c);
    }
  }
  return !onlyDigits || parseIPv4(host).has_value();
}

bool isProxyHost(std::string_view host) {
  if (host.starts_with('[')) {
    return host.size() > 2 && host.ends_with(']') &&
           parseIPv6(host.substr(1, host.size() - 2)).has_value();
  }
  return isProxyHostName(host);
}

// 1 to 65535 in decimal digits, without leading zeros.
bool isProxyPort(std::string_view port) {
  if (port.empty() || port.size() > 5 || port[0] == '0') {
    return false;
  }
  const std::optional<unsigned> value = util::parseDigits<unsigned>(port);
  return value && *value >= 1 && *value <= 65535;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
  }
  if (util::asciiLower(host) == "localhost") {
    return true;
  }
  if (auto v4 = parseIPv4(host)) {
    return (*v4)[0] == 127;
  }
  // parseIPv6 does not accept a zone, so "::1%lo" is cut to "::1" first.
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

ProxyTarget parseProxyTarget(std::string_view protocol, std::string_view targetUrl) {
  std::string url(util::trimAscii(targetUrl));
  if (url.find("://") == std::string::npos) {
    url = std::string(protocol) + "://" + url;
  }
  ProxyTarget t;
  auto a = parseAuthority(url);
  if (!a) {
    // The caller gets no error for a target that does not parse: the scheme stays empty, and "*"
    // stands in as the host that bypassListMatches will compare.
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
  std::string text(util::trimAscii(entry));
  if (text.find("://") == std::string::npos) {
    // With "//" in front, "host:8080" is read as host and port; without it, "host" would be taken
    // for a scheme.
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
    // Testing after each digit stops a long run of digits before `port` can overflow. Leading
    // zeros do no harm: "0008080" is 8080.
    if (port > 65535) {
      return util::makeError("invalid port " + util::quote(a->port) + " in proxy URL " +
                             util::quote(text));
    }
  }
  proxy.port = port == 0 ? 8443 : static_cast<std::uint16_t>(port);
  return proxy;
}

std::optional<std::string> proxyUrlFromAddress(std::string_view address) {
  std::string scheme = "http";
  size_t schemeEnd = address.find("://");
  if (schemeEnd != std::string_view::npos) {
    scheme = util::asciiLower(address.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "socks5" && scheme != "socks5h") {
      return std::nullopt;
    }
    address.remove_prefix(schemeEnd + 3);
  }
  if (address.ends_with('/')) {
    address.remove_suffix(1);
  }
  // The last colon is the one before the port: "[::1]:8080" splits into "[::1]" and "8080".
  // Without brackets, "::1:8080" leaves "::1", which isProxyHost refuses.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || !isProxyHost(address.substr(0, colon)) ||
      !isProxyPort(address.substr(colon + 1))) {
    return std::nullopt;
  }
  return scheme + "://" + std::string(address);
}

}  // namespace settings
