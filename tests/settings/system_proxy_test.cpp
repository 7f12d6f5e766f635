#include "settings/system_proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace settings {
namespace {

// Pins the difference between no answer and an empty answer. Scheme keys are case-sensitive, so
// "HTTP=p1:3128" holds no entry for http and gives nullopt, yet with a matching bypass list the
// same string gives an empty list.
TEST(ProxyList, Rules) {
  const ProxyTarget bing = parseProxyTarget("http", "https://www.bing.com");
  struct Case {
    const char* proxy;
    const char* bypass;
    // nullopt means the string has nothing for http, so a lookup may go on to its next source. An
    // empty list means the source did answer, with no usable proxy, and ends the lookup.
    std::optional<std::vector<SystemProxy>> want;
    std::vector<std::string> diagnostics;
  };
  using List = std::vector<SystemProxy>;
  // A bare host gets port 8443 and an IPv6 host keeps its brackets. Port 99999 is above 65535, so
  // that entry is dropped with a diagnostic while p1:3128 beside it survives.
  const Case cases[] = {
      {"http=p1:3128;https=p2:3129", "", List{{"p1", 3128}}, {}},
      {"p1:3128;p2:3129", "", List{{"p1", 3128}, {"p2", 3129}}, {}},
      {"HTTP=p1:3128", "", std::nullopt, {}},
      {"https=p2:3129;ftp=p3:21", "", std::nullopt, {}},
      {" http = p1:3128 ; ", "", List{{"p1", 3128}}, {}},
      {"p1", "", List{{"p1", 8443}}, {}},
      {"[::1]:8080", "", List{{"[::1]", 8080}}, {}},
      {"", "", std::nullopt, {}},
      {"p1:3128;p2:99999", "", List{{"p1", 3128}}, {"Failed to parse proxy URL \"p2:99999\""}},
      {"http=p 2:1", "", List{}, {"Failed to parse proxy URL \"p 2:1\""}},
      {"p1:3128", "<local>;*.bing.com", List{}, {}},
      {"p1:3128", "*.bing.com", List{}, {}},
      {"HTTP=p1:3128", "www.bing.com", List{}, {}},
      {"p1:3128", "<local>", List{{"p1", 3128}}, {}},
      {"p1:3128", "*.bing.com,x", List{{"p1", 3128}}, {}},  // "," does not separate here
  };
  for (const Case& c : cases) {
    std::vector<std::string> diagnostics;
    auto list = proxyList(c.proxy, c.bypass, "http", bing,
                          [&](const std::string& line) { diagnostics.push_back(line); });
    // The rows have no names, so both input strings are printed to identify a failing one.
    EXPECT_EQ(list, c.want) << c.proxy << " / " << c.bypass;
    EXPECT_EQ(diagnostics, c.diagnostics) << c.proxy << " / " << c.bypass;
  }
}

// A stand-in for the process environment and the system's proxy settings.
struct FakeSystem {
  std::map<std::string, std::string> env;
  // When false, the lookup ends after the environment, as on a platform without such settings.
  bool available = true;
  std::optional<util::Result<platform::UserProxyConfig>> user;  // nothing: read fails
  // The empty key holds the answer for automatic detection. A stored nullopt is a successful
  // answer that no proxy applies, unlike an error, which produces a diagnostic.
  std::map<std::string, util::Result<std::optional<platform::ProxyInfo>>> discovery;  // by script
  // Succeeds with empty strings unless a test sets it, so the last source then yields no proxy and
  // no diagnostic.
  util::Result<platform::ProxyInfo> defaults = platform::ProxyInfo{};
  std::string cleanupNotice;  // given to every notice when set
  // Records the settings sources in the order they are asked; environment reads and the
  // availability check leave no trace here.
  std::vector<std::string> calls;
  std::vector<std::string> diagnostics;

  // The callbacks capture this object by pointer, so it must outlive the returned deps and must
  // not be moved while they are in use.
  ProxyLookupDeps deps() {
    ProxyLookupDeps d;
    d.getEnv = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) {
        return std::nullopt;
      }
      return it->second;
    };
    d.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    d.systemSettingsAvailable = [this] { return available; };
    d.userProxyConfig = [this](const platform::ProxyCleanupNotice& notice) {
      calls.push_back("user");
      notify(notice);
      return user.value_or(util::makeError("access denied"));
    };
    d.proxyForUrl = [this](const std::string& target, const std::string& script,
                           const platform::ProxyCleanupNotice& notice) {
      calls.push_back("proxyForUrl " + target + " " + (script.empty() ? "(detect)" : script));
      notify(notice);
      auto it = discovery.find(script);
      // A script without a configured answer fails, so an unexpected query shows up as an extra
      // diagnostic.
      return it == discovery.end() ? util::makeError("no answer configured") : it->second;
    };
    d.defaultProxyConfig = [this](const platform::ProxyCleanupNotice& notice) {
      calls.push_back("default");
      notify(notice);
      return defaults;
    };
    return d;
  }

  std::optional<SystemProxy> lookup() {
    return lookupSystemProxy("http", std::string(proxyProbeUrl), deps());
  }

 private:
  // Runs before the source returns its result, so a cleanup notice can accompany a success as well
  // as a failure.
  void notify(const platform::ProxyCleanupNotice& notice) {
    if (!cleanupNotice.empty()) {
      notice(cleanupNotice);
    }
  }
};

// Leaves detection and script at their defaults, so the static string is the first thing the
// lookup can use.
platform::UserProxyConfig staticProxy(std::string proxy, std::string bypass = "") {
  platform::UserProxyConfig c;
  c.proxy = std::move(proxy);
  c.proxyBypass = std::move(bypass);
  return c;
}

// The upper-case name wins, blanks around the value are trimmed and the user:pw part is dropped.
// An answer from the environment means no settings source is asked.
TEST(LookupEnvironment, ProxyVariables) {
  FakeSystem s;
  s.env["HTTP_PROXY"] = "  http://user:pw@p1:3128  ";
  s.env["http_proxy"] = "p2:8080";
  EXPECT_EQ(s.lookup(), (SystemProxy{"p1", 3128}));
  EXPECT_TRUE(s.diagnostics.empty());
  EXPECT_TRUE(s.calls.empty());

  // An unparseable value costs a diagnostic but does not end the search: the lower-case variable
  // is still tried.
  FakeSystem bad;
  bad.env["HTTP_PROXY"] = "p1:abc";
  bad.env["http_proxy"] = "p2:8080";
  EXPECT_EQ(bad.lookup(), (SystemProxy{"p2", 8080}));
  EXPECT_EQ(bad.diagnostics,
            std::vector<std::string>{"[env] failed to parse \"HTTP_PROXY\" value: parse "
                                     "\"//p1:abc\": invalid port \":abc\" after host"});

  // A value of blanks counts as unset, so it gives no parse diagnostic.
  FakeSystem blank;
  blank.env["HTTP_PROXY"] = " \t";
  blank.available = false;
  EXPECT_EQ(blank.lookup(), std::nullopt);
  EXPECT_TRUE(blank.diagnostics.empty());
}

TEST(LookupEnvironment, BypassVariables) {
  // Windows reads both names as one variable: both are skipped, then the settings are asked.
  FakeSystem s;
  s.env["HTTP_PROXY"] = s.env["http_proxy"] = "p1:3128";
  s.env["NO_PROXY"] = s.env["no_proxy"] = "localhost,*.bing.com";
  s.user = staticProxy("p9:9");
  EXPECT_EQ(s.lookup(), (SystemProxy{"p9", 9}));
  const std::string matched =
      "[env] \"NO_PROXY\"=\"localhost,*.bing.com\", targetUrl=https://www.bing.com, bypass=true";
  // One line for each skipped proxy variable. NO_PROXY matches both times, so no_proxy is not
  // tested and adds no line.
  EXPECT_EQ(s.diagnostics, (std::vector<std::string>{matched, matched}));

  // Each bypass variable is tested in turn until one matches.
  FakeSystem two;
  two.env["HTTP_PROXY"] = "p1:3128";
  two.env["NO_PROXY"] = "example.com";
  two.env["no_proxy"] = ".bing.com";
  two.available = false;
  EXPECT_EQ(two.lookup(), std::nullopt);
  EXPECT_EQ(two.diagnostics,
            (std::vector<std::string>{
                "[env] \"NO_PROXY\"=\"example.com\", targetUrl=https://www.bing.com, bypass=false",
                "[env] \"no_proxy\"=\".bing.com\", targetUrl=https://www.bing.com, bypass=true"}));

  // The list yields false although a lone * follows the unclosed bracket, so the proxy is still
  // used.
  FakeSystem none;
  none.env["HTTP_PROXY"] = "p1:3128";
  none.env["NO_PROXY"] = "[a-,*";
  EXPECT_EQ(none.lookup(), (SystemProxy{"p1", 3128}));
  EXPECT_EQ(none.diagnostics,
            std::vector<std::string>{
                "[env] \"NO_PROXY\"=\"[a-,*\", targetUrl=https://www.bing.com, bypass=false"});
}

TEST(LookupSystemSettings, SourcesInOrder) {
  platform::ProxyInfo detected{"p1:1", ""};
  platform::ProxyInfo scripted{"http=p2:2;https=p2:22", ""};

  FakeSystem autodetect;
  // Detection, script and static proxy are all set here, so the answer shows which one comes
  // first.
  autodetect.user = platform::UserProxyConfig{true, "http://wpad/proxy.pac", "p3:3", ""};
  autodetect.discovery.insert({"", std::optional(detected)});
  autodetect.discovery.insert({"http://wpad/proxy.pac", std::optional(scripted)});
  EXPECT_EQ(autodetect.lookup(), (SystemProxy{"p1", 1}));
  EXPECT_EQ(autodetect.calls,
            (std::vector<std::string>{"user", "proxyForUrl https://www.bing.com (detect)"}));

  // Discovery fails (a diagnostic) or finds that no proxy applies (none): the script is next.
  FakeSystem script;
  script.user = platform::UserProxyConfig{true, "http://wpad/proxy.pac", "p3:3", ""};
  script.discovery.insert({"", util::makeError("The operation timed out")});
  script.discovery.insert({"http://wpad/proxy.pac", std::optional(scripted)});
  EXPECT_EQ(script.lookup(), (SystemProxy{"p2", 2}));
  EXPECT_EQ(script.diagnostics,
            std::vector<std::string>{"[autodetect] No proxy discovered via AutoDetect: The "
                                     "operation timed out"});

  FakeSystem statics;
  statics.user = platform::UserProxyConfig{true, "http://wpad/proxy.pac", "p3:3", ""};
  // Detection succeeds but finds that no proxy applies, so the one diagnostic expected below comes
  // from the script.
  statics.discovery.insert({"", std::optional<platform::ProxyInfo>()});
  statics.discovery.insert({"http://wpad/proxy.pac", util::makeError("script error")});
  EXPECT_EQ(statics.lookup(), (SystemProxy{"p3", 3}));
  EXPECT_EQ(statics.diagnostics,
            std::vector<std::string>{"[autoconfig] No proxy discovered via AutoConfigUrl, "
                                     "http://wpad/proxy.pac: script error"});
  // User settings, detection and script; the static proxy answers before the default is asked.
  EXPECT_EQ(statics.calls.size(), 3u);

  // A discovered list that is not for http gives no answer; the static string is next.
  FakeSystem other;
  other.user = platform::UserProxyConfig{true, "", "p3:3", ""};
  other.discovery.insert({"", std::optional(platform::ProxyInfo{"https=p2:22", ""})});
  EXPECT_EQ(other.lookup(), (SystemProxy{"p3", 3}));
}

// A static entry that applies to http settles the matter even when it leaves no proxy. The default
// p4:4 is set to prove that it is not used.
TEST(LookupSystemSettings, StaticBypassEndsTheLookup) {
  FakeSystem s;
  s.user = staticProxy("p3:3", "<local>;*.bing.com");
  s.defaults = platform::ProxyInfo{"p4:4", ""};
  EXPECT_EQ(s.lookup(), std::nullopt);
  EXPECT_EQ(s.calls, std::vector<std::string>{"user"});

  // Port 99999 leaves an empty list rather than nullopt, so this too ends the lookup instead of
  // reaching p4:4.
  FakeSystem unparsed;
  unparsed.user = staticProxy("p3:99999");
  unparsed.defaults = platform::ProxyInfo{"p4:4", ""};
  EXPECT_EQ(unparsed.lookup(), std::nullopt);
  EXPECT_EQ(unparsed.diagnostics,
            std::vector<std::string>{"Failed to parse proxy URL \"p3:99999\""});
}

// The default is reached when the static string has no entry for http, when it is empty, or when
// the user settings cannot be read.
TEST(LookupSystemSettings, DefaultSetting) {
  FakeSystem noStatic;
  noStatic.user = staticProxy("HTTP=p1:3128");
  noStatic.defaults = platform::ProxyInfo{"p4:4", ""};
  EXPECT_EQ(noStatic.lookup(), (SystemProxy{"p4", 4}));

  FakeSystem unreadable;
  unreadable.defaults = platform::ProxyInfo{"p4:4", "*.example.com"};
  EXPECT_EQ(unreadable.lookup(), (SystemProxy{"p4", 4}));
  EXPECT_EQ(unreadable.diagnostics,
            std::vector<std::string>{"[ie] Failed to read IE proxy config: access denied"});

  FakeSystem failing;
  failing.user = staticProxy("");
  failing.defaults = util::makeError("boom");
  EXPECT_EQ(failing.lookup(), std::nullopt);
  EXPECT_EQ(failing.diagnostics,
            std::vector<std::string>{"[default] Failed to parse WinHttp default proxy info: boom"});

  FakeSystem nothing;
  nothing.user = staticProxy("");
  EXPECT_EQ(nothing.lookup(), std::nullopt);
  EXPECT_TRUE(nothing.diagnostics.empty());
  EXPECT_EQ(nothing.calls, (std::vector<std::string>{"user", "default"}));
}

// The source passes plain text and the lookup adds the tag of the source it was asking. With no
// script URL set, that step is skipped, hence three lines and none tagged autoconfig.
TEST(LookupSystemSettings, CleanupProblemsAreTaggedDiagnostics) {
  FakeSystem s;
  s.user = platform::UserProxyConfig{true, "", "", ""};
  s.discovery.insert({"", std::optional<platform::ProxyInfo>()});
  s.cleanupNotice = "Failed to close handle \"42\": The handle is invalid.";
  EXPECT_EQ(s.lookup(), std::nullopt);
  EXPECT_EQ(s.diagnostics, (std::vector<std::string>{
                               "[ie] Failed to close handle \"42\": The handle is invalid.",
                               "[autodetect] Failed to close handle \"42\": The handle is invalid.",
                               "[default] Failed to close handle \"42\": The handle is invalid."}));
}

}  // namespace
}  // namespace settings
