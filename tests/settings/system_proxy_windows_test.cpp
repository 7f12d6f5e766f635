// The system proxy lookup against the real WinHTTP settings (run under Wine in the cross build):
// the current user's Internet settings and the machine-wide WinHTTP default, written into the
// registry by the test and put back as they were afterwards.

#include "system_proxy_windows_fixture.h"

namespace settings {
namespace {

// --- What WinHTTP reads from the registry ------------------------------------------------------

TEST_F(SystemProxyLookup, UserSettingsAsWinHttpReportsThem) {
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> value;
    platform::UserProxyConfig want;
  } cases[] = {
      {"static proxy",
       userSettings(flagDirect | flagUseProxy, "http=p1:3128;https=p2:3129",
                    "*.example.com;<local>"),
       {false, "", "http=p1:3128;https=p2:3129", "*.example.com;<local>"}},
      {"proxy written but switched off",
       userSettings(flagDirect, "p1:3128", "*.example.com"),
       {false, "", "", ""}},
      {"script and detection",
       userSettings(flagDirect | flagUseScript | flagAutoDetect, "", "",
                    "http://127.0.0.1:9/proxy.pac"),
       {true, "http://127.0.0.1:9/proxy.pac", "", ""}},
      {"everything at once",
       userSettings(flagUseProxy | flagUseScript | flagAutoDetect, "p1:3128", "<local>",
                    "http://127.0.0.1:9/proxy.pac"),
       {true, "http://127.0.0.1:9/proxy.pac", "p1:3128", "<local>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(c.value, std::nullopt);
    std::vector<std::string> notices;
    auto config =
        platform::currentUserProxyConfig([&](const std::string& t) { notices.push_back(t); });
    ASSERT_TRUE(config.ok()) << config.error().text;
    EXPECT_EQ(config->autoDetect, c.want.autoDetect);
    EXPECT_EQ(config->autoConfigUrl, c.want.autoConfigUrl);
    EXPECT_EQ(config->proxy, c.want.proxy);
    EXPECT_EQ(config->proxyBypass, c.want.proxyBypass);
    EXPECT_TRUE(notices.empty()) << notices.front();
  }
}

TEST_F(SystemProxyLookup, WinHttpDefaultAsWinHttpReportsIt) {
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> value;
    const char* proxy;
    const char* bypass;
  } cases[] = {
      {"named proxy", winHttpSettings(flagUseProxy, "http=q1:8080;https=q2:8081", "<local>"),
       "http=q1:8080;https=q2:8081", "<local>"},
      {"no value", std::nullopt, "", ""},
      {"direct, proxy switched off", winHttpSettings(flagDirect, "q1:8080", ""), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(std::nullopt, c.value);
    std::vector<std::string> notices;
    auto info = platform::defaultProxyConfig([&](const std::string& t) { notices.push_back(t); });
    ASSERT_TRUE(info.ok()) << info.error().text;
    EXPECT_EQ(info->proxy, c.proxy);
    EXPECT_EQ(info->proxyBypass, c.bypass);
    EXPECT_TRUE(notices.empty()) << notices.front();
  }
}

// --- The lookup over both sources --------------------------------------------------------------

TEST_F(SystemProxyLookup, ChoosesFromUserSettingsThenWinHttpDefault) {
  const auto machineProxy = winHttpSettings(flagUseProxy, "q1:8080", "");
  struct {
    const char* name;
    std::optional<std::vector<BYTE>> user;
    std::optional<std::vector<BYTE>> machine;
    std::optional<SystemProxy> want;
  } cases[] = {
      {"static proxy for http",
       userSettings(flagDirect | flagUseProxy, "http=p1:3128;https=p2:3129", ""), machineProxy,
       SystemProxy{"p1", 3128}},
      {"the last of several entries", userSettings(flagUseProxy, "p1:3128;p2:3129", ""),
       std::nullopt, SystemProxy{"p2", 3129}},
      {"a bare host gets port 8443", userSettings(flagUseProxy, "p1", ""), std::nullopt,
       SystemProxy{"p1", 8443}},
      {"bypass list not matching", userSettings(flagUseProxy, "p1:3128", "*.example.com;<local>"),
       machineProxy, SystemProxy{"p1", 3128}},
      {"bypass list matching: none, default not consulted",
       userSettings(flagUseProxy, "p1:3128", "<local>;*.bing.com"), machineProxy, std::nullopt},
      {"bypass item matching the subdomain", userSettings(flagUseProxy, "p1:3128", "bing.com"),
       machineProxy, std::nullopt},
      {"no entry for http: the default",
       userSettings(flagUseProxy, "HTTP=p1:3128;https=p2:3129", ""), machineProxy,
       SystemProxy{"q1", 8080}},
      {"proxy switched off: the default", userSettings(flagDirect, "p1:3128", ""), machineProxy,
       SystemProxy{"q1", 8080}},
      {"proxy switched off, no default", userSettings(flagDirect, "p1:3128", ""), std::nullopt,
       std::nullopt},
      {"default for http among others", userSettings(flagDirect, "", ""),
       winHttpSettings(flagUseProxy, "https=q2:8081;http=q1:8080", ""), SystemProxy{"q1", 8080}},
      {"default bypass list matching", userSettings(flagDirect, "", ""),
       winHttpSettings(flagUseProxy, "q1:8080", "*.bing.com"), std::nullopt},
      {"default switched off", userSettings(flagDirect, "", ""),
       winHttpSettings(flagDirect, "q1:8080", ""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemSettings settings(c.user, c.machine);
    diagnostics.clear();
    EXPECT_EQ(describe(lookup()), describe(c.want));
    for (const std::string& line : diagnostics) {
      ADD_FAILURE() << "unexpected diagnostic: " << line;
    }
  }
}

TEST_F(SystemProxyLookup, PlainCallReadsTheUserSettings) {
  SystemSettings settings(userSettings(flagDirect | flagUseProxy, "http=p1:3128;https=p2:3129", ""),
                          std::nullopt);
  std::vector<std::string> told;
  EXPECT_EQ(lookupSystemProxy("http", "https://www.bing.com", told), (SystemProxy{"p1", 3128}));
  EXPECT_TRUE(told.empty());
}

TEST_F(SystemProxyLookup, ProxyVariableComesFirst) {
  SystemSettings settings(userSettings(flagUseProxy, "p1:3128", ""), std::nullopt);
  SetEnvironmentVariableW(L"HTTP_PROXY", L"http://e1:1080");
  EXPECT_EQ(describe(lookup()), "e1:1080");
  // A bypass variable matching the target: the user's settings answer.
  SetEnvironmentVariableW(L"NO_PROXY", L"bing.com");
  EXPECT_EQ(describe(lookup()), "p1:3128");
}

TEST_F(SystemProxyLookup, UnparseableEntrySkippedWithDiagnostic) {
  SystemSettings settings(userSettings(flagUseProxy, "p1:3128;p2:abc", ""), std::nullopt);
  EXPECT_EQ(describe(lookup()), "p1:3128");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], "Failed to parse proxy URL \"p2:abc\"");
}

}  // namespace
}  // namespace settings
