#include "settings/proxy_choice.h"

#include "platform/console.h"
#include "util/numparse.h"
#include "util/quote.h"

namespace settings {

std::string proxyTextFor(std::int64_t httpProxy, const ProxyLookup& lookup,
                         const ConsolePrint& print) {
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

std::string proxyTextFor(const YamlValue* httpProxy, const ProxyLookup& lookup,
                         const ConsolePrint& print) {
  if (httpProxy == nullptr) {
    return "";
  }
  switch (httpProxy->kind) {
    case YamlValue::Kind::Null:
      return "";
    case YamlValue::Kind::Bool:
    case YamlValue::Kind::Int:
    case YamlValue::Kind::Float:
      return proxyTextFor(readInt(httpProxy), lookup, print);
    case YamlValue::Kind::Text:
      if (httpProxy->text.empty()) {
        return "";
      }
      if (util::parseIntLiteral(util::cutZeroDecimals(httpProxy->text))) {
        return proxyTextFor(readInt(httpProxy), lookup, print);
      }
      if (std::optional<std::string> url = proxyUrlFromAddress(httpProxy->text)) {
        return *url;
      }
      break;
    default:
      break;
  }
  print("config.txt 中 httpProxy 的值 " + util::quote(writtenForm(*httpProxy)) +
        " 无法识别，本次不使用代理（可写端口号如 7890，或 127.0.0.1:7890、http://127.0.0.1:7890、"
        "socks5://127.0.0.1:1080）\n");
  return "";
}

std::string chooseProxy(const Config& config) {
  return proxyTextFor(
      config.find("httpProxy"),
      [] { return lookupSystemProxy("http", std::string(proxyProbeUrl)); },
      [](const std::string& text) { platform::writeStdout(text); });
}

}  // namespace settings
