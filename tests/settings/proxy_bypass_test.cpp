/*
 * Runs bypassListMatches over pairs of list and host, with each target built by parseProxyTarget,
 * and then checks the separator argument.
 */
#include "settings/proxy_bypass.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

// Items count from left to right, and a malformed one ends the test: "[a-,*" gives false, but
// "*,[a-" gives true because * matched first. <local> covers localhost and loopback addresses, not
// dotless names such as intranet. A plain example.com also matches its subdomains, while
// *.example.com does not match example.com itself.
TEST(BypassList, Matches) {
  struct {
    const char* list;
    const char* host;
    bool match;
  } cases[] = {
      {"<local>", "localhost", true},
      {"<local>", "LocalHost", true},
      {"<local>", "127.0.0.1", true},
      {"<local>", "127.200.3.4", true},
      {"<local>", "[::1]", true},
      {"<local>", "[0:0:0:0:0:0:0:1]", true},
      {"<local>", "[::ffff:127.0.0.1]", true},
      {"<local>", "128.0.0.1", false},
      {"<local>", "www.bing.com", false},
      {"<local>", "intranet", false},
      {"*.example.com", "a.example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"*.example.com", "example.com", false},
      {".example.com", "a.example.com", true},
      {".example.com", "example.com", false},
      {"example.com", "example.com", true},
      {"example.com", "a.example.com", true},
      {"example.com", "badexample.com", false},
      {"*.BING.com", "www.bing.com", true},
      {"www.bing.?om", "www.bing.com", true},
      {"www.[a-c]ing.com", "www.bing.com", true},
      {"www.[^a-c]ing.com", "www.bing.com", false},
      {"www.[\\b]ing.com", "www.bing.com", true},
      {"10.*", "10.1.2.3", true},
      {"[a-", "a", false},
      {"[a-,*", "anything", false},  // the malformed item ends the test
      {"*,[a-", "anything", true},
      {"[]a]", "a", false},
      {"\\", "a", false},
      {" , other.org ,, *.bing.com ", "www.bing.com", true},
      {"", "www.bing.com", false},
      {"<local>,*.bing.com", "www.bing.com", true},
  };
  for (const auto& c : cases) {
    ProxyTarget t = parseProxyTarget("http", std::string("https://") + c.host);
    // Makes sure the parser passed the host on unchanged, as the row assumes.
    ASSERT_EQ(t.host, c.host);
    EXPECT_EQ(bypassListMatches(c.list, ',', t), c.match) << c.list << " vs " << c.host;
  }
  ProxyTarget bing = parseProxyTarget("http", "https://www.bing.com");
  EXPECT_TRUE(bypassListMatches("<local>; *.bing.com", ';', bing));
  // Split at semicolons, this list is one single item, which does not match.
  EXPECT_FALSE(bypassListMatches("<local>, *.bing.com", ';', bing));
}

}  // namespace
}  // namespace settings
