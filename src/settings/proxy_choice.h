#pragma once

// Turning httpProxy into the proxy of the market client: a port on the local machine, the proxy
// the system names, or none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "settings/config.h"
#include "settings/system_proxy.h"

namespace settings {

// The proxy text for an httpProxy value: "http://127.0.0.1:<n>" for n > 0; for -1 the proxy that
// `lookup` finds, announced through `print` and written "http://<host>:<port>"; else "".
std::string proxyTextFor(std::int64_t httpProxy,
                         const std::function<std::optional<SystemProxy>()>& lookup,
                         const std::function<void(const std::string&)>& print);

// The fixed proxy of the market client that httpProxy in `config` asks for; "" to set none. The
// system lookup asks for "http" to proxyProbeUrl; its announcement goes to standard output.
std::string chooseProxy(const Config& config);

}  // namespace settings
