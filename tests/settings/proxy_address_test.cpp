/*
 * Checks three parsers of proxy text that differ in strictness. parseProxyEntry reads an entry
 * loosely, fills in a port and reports an error when it fails. parseProxyTarget has no error
 * result and falls back to a host of *. proxyUrlFromAddress accepts a narrow set of forms and
 * gives nullopt for the others. Each test is a table of inputs and results, so a changed rule
 * shows up as a changed row.
 */
#include "settings/proxy_address.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

TEST(ProxyEntry, Parses) {
  struct {
    const char* entry;
    const char* host;
    int port;
  } cases[] = {
      {"p1:3128", "p1", 3128},
      {"  p1:3128\t", "p1", 3128},
      {"p1", "p1", 8443},
      {"p1:0", "p1", 8443},
      {"p1:", "p1", 8443},
      {"http://p1:3128", "p1", 3128},
      {"https://p1", "p1", 8443},
      {"socks5://user:secret@p1:1080/path?q#f", "p1", 1080},
      {"[::1]:8080", "[::1]", 8080},
      {"[fe80::1%25eth0]", "[fe80::1%25eth0]", 8443},
      {"10.0.0.1:65535", "10.0.0.1", 65535},
  };
  for (const auto& c : cases) {
    auto p = parseProxyEntry(c.entry);
    ASSERT_TRUE(p.ok()) << c.entry << ": " << p.error().text;
    EXPECT_EQ(p->host, c.host) << c.entry;
    EXPECT_EQ(p->port, c.port) << c.entry;
  }
}

// An entry without a scheme is shown with // in front, as in //p1:abc for p1:abc. Port 70000 is
// well formed but out of range and gets a message of its own.
TEST(ProxyEntry, Rejects) {
  struct {
    const char* entry;
    const char* error;
  } cases[] = {
      {"p1:abc", "parse \"//p1:abc\": invalid port \":abc\" after host"},
      {"p1:70000", "invalid port \"70000\" in proxy URL \"//p1:70000\""},
      {"[::1", "parse \"//[::1\": missing ']' in host"},
      {"[::1]x", "parse \"//[::1]x\": invalid port \"x\" after host"},
      {"p 1:80", "parse \"//p 1:80\": invalid character \" \" in host name"},
      {"://p1", "parse \"://p1\": missing protocol scheme"},
      {"", "no host in proxy URL \"//\""},
      {":3128", "no host in proxy URL \"//:3128\""},
      {"http://", "no host in proxy URL \"http://\""},
  };
  for (const auto& c : cases) {
    auto p = parseProxyEntry(c.entry);
    ASSERT_FALSE(p.ok()) << c.entry;
    EXPECT_EQ(p.error().text, c.error) << c.entry;
  }
}

// The first argument is the scheme for a URL that names none. The display text keeps the port but
// not the user or path. An empty host turns into * with its scheme kept, while a URL that cannot
// be parsed loses the scheme too.
TEST(ProxyTarget, KeepsSchemeAndHost) {
  struct {
    const char* url;
    const char* scheme;
    const char* host;
    const char* display;
  } cases[] = {
      {"https://www.bing.com", "https", "www.bing.com", "https://www.bing.com"},
      {"  www.bing.com/search?q=1 ", "http", "www.bing.com", "http://www.bing.com"},
      {"https://u@h.example:8443/x", "https", "h.example", "https://h.example:8443"},
      {"https://[::1]:1/", "https", "[::1]", "https://[::1]:1"},
      {"https://", "https", "*", "https://*"},
      {"https://[::1", "", "*", "*"},
  };
  for (const auto& c : cases) {
    ProxyTarget t = parseProxyTarget("http", c.url);
    EXPECT_EQ(t.scheme, c.scheme) << c.url;
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.display, c.display) << c.url;
  }
}

// A bare address becomes an http URL. The scheme is lower-cased and one final slash dropped, but
// the host keeps its letter case.
TEST(ProxyAddress, AcceptedFormsBecomeUrls) {
  struct {
    const char* address;
    const char* url;
  } cases[] = {
      {"127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"localhost:1", "http://localhost:1"},
      {"proxy.example.com:65535", "http://proxy.example.com:65535"},
      {"my_proxy-1.LAN:8080", "http://my_proxy-1.LAN:8080"},
      {"host.123:80", "http://host.123:80"},
      {"[::1]:7890", "http://[::1]:7890"},
      {"[2001:db8::10]:3128", "http://[2001:db8::10]:3128"},
      {"[::ffff:127.0.0.1]:80", "http://[::ffff:127.0.0.1]:80"},
      {"http://127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"http://127.0.0.1:7890/", "http://127.0.0.1:7890"},
      {"HTTP://Proxy.Lan:7890", "http://Proxy.Lan:7890"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"socks5h://proxy.lan:1080", "socks5h://proxy.lan:1080"},
      {"Socks5H://[::1]:1080/", "socks5h://[::1]:1080"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxyUrlFromAddress(c.address), std::optional<std::string>(c.url)) << c.address;
  }
}

// Nothing is trimmed here, not even a final newline, unlike in parseProxyEntry. Digits and dots
// alone must form a full IPv4 address: 1.2.3:80 is refused, although host.123:80 above passes as a
// name.
TEST(ProxyAddress, OtherTextsAreRejected) {
  for (const char* address :
       {// no port, or a port out of range or badly written
        "abc", "7890", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
        "127.0.0.1:99999999", "127.0.0.1:07890", "127.0.0.1:80a", "127.0.0.1:+80", "127.0.0.1: 80",
        "http://127.0.0.1", "socks5://[::1]",
        // hosts that are no name or address
        ":7890", "http://:7890", "256.0.0.1:80", "1.2.3:80", "01.2.3.4:80", "-proxy:80",
        "proxy-:80", "a..b:80", "proxy.:80", "pro xy:80", "代理:80", "user@proxy:80",
        "http://user:pw@proxy:80",
        // IPv6 without brackets, or not an address
        "::1:7890", "[::1]", "[::1]7890", "[::g]:80", "[]:80", "[fe80::1%eth0]:80",
        "[1:2:3:4:5:6:7:8:9]:80",
        // other schemes, paths and blanks
        "https://127.0.0.1:7890", "socks4://127.0.0.1:1080", "socks://127.0.0.1:1080",
        "://127.0.0.1:80", "http:/127.0.0.1:80", "http://127.0.0.1:80/x", "http://127.0.0.1:80//",
        " 127.0.0.1:80", "127.0.0.1:80 ", "127.0.0.1:80\n"}) {
    EXPECT_EQ(proxyUrlFromAddress(address), std::nullopt) << address;
  }
}

}  // namespace
}  // namespace settings
