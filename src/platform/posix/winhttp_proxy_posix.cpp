// POSIX side of winhttp_proxy.h: no system proxy settings to read outside Windows.

#include "platform/winhttp_proxy.h"

namespace platform {
namespace {

util::Error notAvailable() {
  return util::makeError("source not available");
}

}  // namespace

bool systemProxySettingsAvailable() {
  return false;
}

util::Result<UserProxyConfig> currentUserProxyConfig(const ProxyCleanupNotice&) {
  return notAvailable();
}

util::Result<std::optional<ProxyInfo>> proxyForUrl(const std::string&, const std::string&,
                                                   const ProxyCleanupNotice&) {
  return notAvailable();
}

util::Result<ProxyInfo> defaultProxyConfig(const ProxyCleanupNotice&) {
  return notAvailable();
}

}  // namespace platform
