#include "settings/proxy_choice.h"

#include "platform/console.h"

namespace settings {

std::string proxyTextFor(std::int64_t httpProxy,
                         const std::function<std::optional<SystemProxy>()>& lookup,
                         const std::function<void(const std::string&)>& print) {
  if (httpProxy > 0) {
    return "http://127.0.0.1:" + std::to_string(httpProxy);
  }
  if (httpProxy != -1) {
    return "";
  }
  std::optional<SystemProxy> proxy = lookup();
  if (!proxy) {
    return "";
  }
  const std::string port = std::to_string(proxy->port);
  print("当前系统代理配置，代理地址:" + proxy->host + " 端口号:" + port + "\n");
  return "http://" + proxy->host + ":" + port;
}

void chooseProxy(const Config& config, const std::function<void(const std::string&)>& setProxy) {
  std::string proxy = proxyTextFor(
      config.getInt("httpProxy"),
      [] { return lookupSystemProxy("http", std::string(proxyProbeUrl)); },
      [](const std::string& line) { platform::writeStdout(line); });
  if (!proxy.empty()) {
    setProxy(proxy);
  }
}

}  // namespace settings
