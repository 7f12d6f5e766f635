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

// Reads httpProxy from `config` and hands a non-empty proxy text to `setProxy` (the market
// client's fixed-proxy operation). The system lookup asks for "http" to proxyProbeUrl.
void chooseProxy(const Config& config, const std::function<void(const std::string&)>& setProxy);

}  // namespace settings
