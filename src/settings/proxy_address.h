#pragma once

// Proxy addresses as the proxy settings write them, and the target a lookup is for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace settings {

// A proxy that a source names.
struct SystemProxy {
  std::string host;  // as the source gave it, without the port; IPv6 keeps its brackets
  std::uint16_t port = 0;

  bool operator==(const SystemProxy&) const = default;
};

// The target as the lookup sees it: scheme and host only (host "*" when there is none).
struct ProxyTarget {
  std::string scheme;
  std::string host;     // without port; IPv6 in brackets
  std::string display;  // scheme://host[:port], or "*"
};

// Parses `targetUrl` (blanks trimmed, "<protocol>://" put in front when it has no "://").
ProxyTarget parseProxyTarget(std::string_view protocol, std::string_view targetUrl);

// Parses one proxy entry ("host", "host:port", "scheme://user@host:port/...", "[::1]:8080"). A
// missing port or port 0 means 8443. Error: the reason the entry does not parse.
util::Result<SystemProxy> parseProxyEntry(std::string_view entry);

// Whether `host` (IPv6 with or without brackets) is "localhost" in any letter case, an IPv4
// address 127.x.x.x, ::1, or ::ffff:127.x.x.x.
bool isLoopbackHost(std::string_view host);

// The proxy URL for a proxy address as config.txt writes it: "host:port" becomes
// "http://host:port"; "http://host:port", "socks5://host:port" and "socks5h://host:port" stay
// as written, the scheme in lower case. The host is a name, an IPv4 address or an IPv6 address
// in brackets; the port 1 to 65535 without leading zeros; one "/" may follow and is dropped.
// Nothing for any other text.
std::optional<std::string> proxyUrlFromAddress(std::string_view address);

}  // namespace settings
