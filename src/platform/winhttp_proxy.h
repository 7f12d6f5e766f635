#pragma once

// The system's proxy settings as WinHTTP reports them: raw strings and flags, UTF-8. Reading the
// proxy lists and bypass lists in them is the caller's business. Only Windows has these
// settings; elsewhere systemProxySettingsAvailable() is false and every query fails with
// "source not available".

#include <functional>
#include <optional>
#include <string>

#include "util/error.h"

namespace platform {

// The current user's Internet proxy settings (WinHttpGetIEProxyConfigForCurrentUser). A string
// the system does not set is empty.
struct UserProxyConfig {
  bool autoDetect = false;
  std::string autoConfigUrl;
  std::string proxy;
  std::string proxyBypass;
};

// A proxy string and its bypass string (WINHTTP_PROXY_INFO); empty when not given.
struct ProxyInfo {
  std::string proxy;
  std::string proxyBypass;
};

// Receives a problem met while cleaning up after a query, e.g.
// "Failed to close handle \"1234\": <reason>" or "Failed to free struct \"<kind>\": <reason>".
using ProxyCleanupNotice = std::function<void(const std::string& text)>;

// Whether the settings below exist on this system.
bool systemProxySettingsAvailable();

// Reads the current user's Internet proxy settings.
util::Result<UserProxyConfig> currentUserProxyConfig(const ProxyCleanupNotice& notice);

// Asks WinHTTP for the proxy of `targetUrl`: by automatic discovery (DHCP and DNS) when
// `autoConfigUrl` is empty, else by the configuration script at `autoConfigUrl`. Runs on a
// session of its own (no proxy, fixed agent name, timeouts resolve 5 s, connect 5 s, send 20 s,
// receive 20 s) with automatic logon allowed. Nothing when WinHTTP answered that no proxy
// applies; an error with the system's text when the query failed.
util::Result<std::optional<ProxyInfo>> proxyForUrl(const std::string& targetUrl,
                                                   const std::string& autoConfigUrl,
                                                   const ProxyCleanupNotice& notice);

// The machine-wide WinHTTP default proxy setting (WinHttpGetDefaultProxyConfiguration); an empty
// proxy string when it names none.
util::Result<ProxyInfo> defaultProxyConfig(const ProxyCleanupNotice& notice);

}  // namespace platform
