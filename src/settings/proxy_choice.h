#pragma once

// Turning httpProxy into the proxy of the market client: a port on the local machine, a proxy
// address, the proxy the system names, or none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "settings/config.h"
#include "settings/system_proxy.h"

namespace settings {

using ProxyLookup = std::function<std::optional<SystemProxy>()>;
using ConsolePrint = std::function<void(const std::string& text)>;

// The proxy text for a number: "http://127.0.0.1:<n>" for n > 0; for -1 the proxy that `lookup`
// finds, announced through `print` and written "http://<host>:<port>"; else "".
std::string proxyTextFor(std::int64_t httpProxy, const ProxyLookup& lookup,
                         const ConsolePrint& print);

// The proxy text for the httpProxy value of config.txt (nullptr when absent):
//   absent, null or an empty text     ""
//   a number, or a text that reads    as proxyTextFor on its integer value (3.9 -> 3, "7890" ->
//   as an integer, or true/false      7890, true -> 1)
//   a proxy address as text           proxyUrlFromAddress of it
//   anything else                     "", with one warning line through `print` naming the value
std::string proxyTextFor(const YamlValue* httpProxy, const ProxyLookup& lookup,
                         const ConsolePrint& print);

// The fixed proxy of the market client that httpProxy in `config` asks for; "" to set none (a
// proxy the environment names may still apply then). The system lookup asks for "http" to
// proxyProbeUrl. Its announcement and the warning for a value that is not understood go to
// standard output.
std::string chooseProxy(const Config& config);

}  // namespace settings
