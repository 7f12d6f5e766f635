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

}  // namespace
}  // namespace settings
