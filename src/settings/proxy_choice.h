#pragma once

// How the run reaches the network: what httpProxy in config.txt asks for (a port on the local
// machine, a proxy address, the proxy the system names, or none), and the choice made from it,
// the system's settings and the HTTPS_PROXY variable of the environment.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/system_proxy.h"
#include "util/connection.h"
#include "util/error.h"

namespace settings {

using ProxyLookup = std::function<std::optional<SystemProxy>()>;
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// What httpProxy asks for, before anything is looked up.
struct ProxySetting {
  enum class Kind { none, fixed, system };
  Kind kind = Kind::none;
  std::string url;  // fixed: the proxy URL

  bool operator==(const ProxySetting&) const = default;
};

// For a number: n > 0 the fixed proxy "http://127.0.0.1:<n>", -1 the system's, anything else none.
ProxySetting proxySettingFor(std::int64_t httpProxy);

// The httpProxy value of config.txt (nullptr when absent):
//   absent, null or an empty text     none
//   a number, or a text that reads    as proxySettingFor its integer value (3.9 -> 3, "7890" ->
//   as an integer, or true/false      7890, true -> 1)
//   a proxy address as text           the fixed proxyUrlFromAddress of it
// Error: any other value; the text names it and the forms that can be written.
util::Result<ProxySetting> readProxySetting(const YamlValue* httpProxy);

// How the run connects, and what to tell the user about it.
struct ProxyChoice {
  util::Connection connection;     // environmentProxy: HTTPS_PROXY/https_proxy, NO_PROXY/no_proxy
  std::vector<std::string> lines;  // console lines to print once, each without a line break
  // What the system proxy lookup noticed on the way (a variable that does not parse, a bypass
  // list that applies, settings that cannot be read), to print once, each without a line break.
  std::vector<std::string> diagnostics;
};

// The choice for `setting`: its fixed proxy; for the system's, the proxy `lookup` finds
// (announced); else the proxy `env` names in HTTPS_PROXY or https_proxy (the first not empty),
// with NO_PROXY or no_proxy; else none. A -1 that finds no system proxy says what applies instead.
ProxyChoice chooseConnection(const ProxySetting& setting, const ProxyLookup& lookup,
                             const EnvLookup& env);

// chooseConnection with the system lookup ("http" to proxyProbeUrl) and the process environment.
ProxyChoice chooseConnection(const ProxySetting& setting);

}  // namespace settings
