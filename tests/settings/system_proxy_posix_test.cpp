// The system proxy lookup over the real environment of this platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "settings/system_proxy.h"

namespace settings {
namespace {

// The real sources of this platform: the environment, then (where they exist) the settings.
TEST(LookupSystemProxy, ProcessEnvironment) {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  std::vector<std::string> diagnostics;
  setenv("HTTP_PROXY", "http://p1:3128", 1);
  EXPECT_EQ(lookupSystemProxy("http", std::string(proxyProbeUrl), diagnostics),
            (SystemProxy{"p1", 3128}));
  EXPECT_TRUE(diagnostics.empty());
  // A bypass list that is tested is told to the caller, and nothing is printed.
  setenv("NO_PROXY", "example.org", 1);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(lookupSystemProxy("http", std::string(proxyProbeUrl), diagnostics),
            (SystemProxy{"p1", 3128}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "[env] \"NO_PROXY\"=\"example.org\", targetUrl=https://www.bing.com, "
                             "bypass=false"}));
  unsetenv("NO_PROXY");
  unsetenv("HTTP_PROXY");
  if (!platform::systemProxySettingsAvailable()) {
    diagnostics.clear();
    EXPECT_EQ(lookupSystemProxy("http", std::string(proxyProbeUrl), diagnostics), std::nullopt);
    EXPECT_TRUE(diagnostics.empty());
  }
}

}  // namespace
}  // namespace settings
