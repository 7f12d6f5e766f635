// The proxy the run uses, from httpProxy, the system proxy and HTTPS_PROXY.

#include "settings/proxy_choice.h"

#include "platform/system.h"
#include "util/numparse.h"
#include "util/quote.h"

namespace settings {
namespace {

// The value of the first of `names` that is set and not empty; "" when none is.
std::string firstSet(const EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::optional<std::string> value = env(name); value && !value->empty()) {
      return *value;
    }
  }
  return "";
}

}  // namespace

ProxySetting proxySettingFor(std::int64_t httpProxy) {
  if (httpProxy > 0) {
    return {ProxySetting::Kind::fixed, "http://127.0.0.1:" + std::to_string(httpProxy)};
  }
  if (httpProxy == -1) {
    return {ProxySetting::Kind::system, ""};
  }
  return {};
}

util::Result<ProxySetting> readProxySetting(const YamlValue* httpProxy) {
  if (httpProxy == nullptr) {
    return ProxySetting{};
  }
  switch (httpProxy->kind) {
    case YamlValue::Kind::Null:
      return ProxySetting{};
    case YamlValue::Kind::Bool:
    case YamlValue::Kind::Int:
    case YamlValue::Kind::Float:
      return proxySettingFor(readInt(httpProxy));
    case YamlValue::Kind::Text:
      if (httpProxy->text.empty()) {
        return ProxySetting{};
      }
      // A port written as text has to be recognised here, since proxyUrlFromAddress refuses "7890"
      // for having no colon.
      if (util::parseIntLiteral(util::cutZeroDecimals(httpProxy->text))) {
        return proxySettingFor(readInt(httpProxy));
      }
      if (std::optional<std::string> url = proxyUrlFromAddress(httpProxy->text)) {
        return ProxySetting{ProxySetting::Kind::fixed, *url};
      }
      break;
    default:
      break;
  }
  return util::makeError(util::ErrorKind::malformed,
                         "config.txt 中 httpProxy 的值 " + util::quote(writtenForm(*httpProxy)) +
                             " 无法识别：可写端口号如 7890，或 127.0.0.1:7890、"
                             "http://127.0.0.1:7890、socks5://127.0.0.1:1080；-1 表示使用系统代理，"
                             "0 表示不使用代理");
}

ProxyChoice chooseConnection(const ProxySetting& setting, const ProxyLookup& lookup,
                             const EnvLookup& env) {
  ProxyChoice choice;
  // Returns before `lookup` or `env` is called, so HTTPS_PROXY and NO_PROXY have no effect on a
  // fixed proxy.
  if (setting.kind == ProxySetting::Kind::fixed) {
    choice.source = ProxyChoice::Source::config;
    choice.url = setting.url;
    return choice;
  }
  if (setting.kind == ProxySetting::Kind::system) {
    if (std::optional<SystemProxy> proxy = lookup()) {
      const std::string port = std::to_string(proxy->port);
      choice.lines.push_back("当前系统代理配置，代理地址:" + proxy->host + " 端口号:" + port);
      choice.source = ProxyChoice::Source::system;
      choice.url = "http://" + proxy->host + ":" + port;
      return choice;
    }
  }
  // Reached both when httpProxy asks for none and when the system lookup found nothing. NO_PROXY
  // is read only if a proxy URL turns up here.
  choice.url = firstSet(env, {"HTTPS_PROXY", "https_proxy"});
  if (!choice.url.empty()) {
    choice.source = ProxyChoice::Source::environment;
    choice.noProxy = firstSet(env, {"NO_PROXY", "no_proxy"});
  }
  // The message has to wait until the environment has been read, because its wording depends on
  // whether `choice.url` was filled. A setting of none adds no line.
  if (setting.kind == ProxySetting::Kind::system) {
    choice.lines.push_back(choice.url.empty()
                               ? "httpProxy 为 -1，但没有找到系统代理，本次直连（不使用代理）"
                               : "httpProxy 为 -1，但没有找到系统代理；环境变量 HTTPS_PROXY "
                                 "已设置，连接经由它指定的代理");
  }
  return choice;
}

ProxyChoice chooseConnection(const ProxySetting& setting) {
  return chooseConnection(
      setting, [] { return lookupSystemProxy("http", std::string(proxyProbeUrl)); },
      [](const std::string& name) { return platform::getEnv(name); });
}

}  // namespace settings
