#include <gtest/gtest.h>
#include <stdlib.h>

#include "settings/system_proxy.h"

namespace settings {
namespace {

// The real sources of this platform: the environment, then (where they exist) the settings.
TEST(LookupSystemProxy, ProcessEnvironment) {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  setenv("HTTP_PROXY", "http://p1:3128", 1);
  EXPECT_EQ(lookupSystemProxy("http", std::string(proxyProbeUrl)), (SystemProxy{"p1", 3128}));
  unsetenv("HTTP_PROXY");
  if (!platform::systemProxySettingsAvailable()) {
    EXPECT_EQ(lookupSystemProxy("http", std::string(proxyProbeUrl)), std::nullopt);
  }
}

}  // namespace
}  // namespace settings
