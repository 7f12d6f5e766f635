#pragma once

// How the run's requests reach the market: directly or through which proxy, and who named that
// proxy. One value, decided once at start-up by settings, taken by the HTTP client and by the
// messages that talk about the network; it lives here because settings and market never include
// each other.

#include <string>

namespace util {

struct Connection {
  enum class Via {
    direct,            // no proxy
    configProxy,       // the proxy httpProxy in config.txt names
    systemProxy,       // the proxy the system's settings name (httpProxy -1)
    environmentProxy,  // the proxy HTTPS_PROXY (or https_proxy) names
  };
  Via via = Via::direct;
  std::string proxyUrl;  // the proxy as the client uses it; "" when direct
  std::string noProxy;   // environmentProxy: the hosts NO_PROXY (or no_proxy) exempts

  bool operator==(const Connection&) const = default;
};

}  // namespace util
