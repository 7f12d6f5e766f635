#pragma once

// The proxy that the system names for a target: the proxy environment variables first, then (on
// Windows) the user's Internet settings and the WinHTTP default setting.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winhttp_proxy.h"
#include "settings/proxy_address.h"
#include "util/error.h"

namespace settings {

// The target of the system proxy lookup: a widely reachable HTTPS site.
inline constexpr std::string_view proxyProbeUrl = "https://www.bing.com";

// Receives one diagnostic line without its time prefix and line break.
using ProxyDiagnostic = std::function<void(const std::string& rest)>;

// A proxy list from a WinHTTP proxy string and bypass string. Nothing when no entry is meant for
// `protocol` (the source has no answer); an empty list when the bypass list matches the target
// or no entry parses (the lookup ends with none). The answer is the last element.
std::optional<std::vector<SystemProxy>> proxyList(std::string_view proxy, std::string_view bypass,
                                                  std::string_view protocol,
                                                  const ProxyTarget& target,
                                                  const ProxyDiagnostic& diagnostic);

// What the lookup consults; systemProxyLookupDeps() gives the real ones.
struct ProxyLookupDeps {
  std::function<std::optional<std::string>(const std::string& name)> getEnv;
  ProxyDiagnostic diagnostic;
  std::function<bool()> systemSettingsAvailable;
  std::function<util::Result<platform::UserProxyConfig>(const platform::ProxyCleanupNotice&)>
      userProxyConfig;
  std::function<util::Result<std::optional<platform::ProxyInfo>>(
      const std::string& targetUrl, const std::string& autoConfigUrl,
      const platform::ProxyCleanupNotice&)>
      proxyForUrl;
  std::function<util::Result<platform::ProxyInfo>(const platform::ProxyCleanupNotice&)>
      defaultProxyConfig;
};

// The process environment and the platform's proxy settings, each diagnostic line handed to
// `diagnostic`.
ProxyLookupDeps systemProxyLookupDeps(ProxyDiagnostic diagnostic);

// The proxy the system names for `targetUrl` and `protocol`; nothing when none. Never fails:
// problems end the lookup or move it on, each with a diagnostic line (added to `diagnostics`,
// for the caller to show: nothing here prints).
std::optional<SystemProxy> lookupSystemProxy(const std::string& protocol,
                                             const std::string& targetUrl,
                                             std::vector<std::string>& diagnostics);
std::optional<SystemProxy> lookupSystemProxy(const std::string& protocol,
                                             const std::string& targetUrl,
                                             const ProxyLookupDeps& deps);

}  // namespace settings
