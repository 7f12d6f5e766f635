// config.txt: the YAML subset it is read with, the typed run settings, and the proxy text that
// httpProxy gives (the system lookup answered by a fixed proxy).

#include "fuzz_check.h"
#include "settings/config.h"
#include "settings/proxy_choice.h"
#include "settings/run_settings.h"

// Decodes the input once and hands the same config to the typed settings and then to the proxy
// choice. Input that does not decode stops there and only owes a non-empty error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = settings::decodeConfig(fuzz::bytesOf(data, size));
  if (!config) {
    fuzz::check(!config.error().text.empty(), "an empty error text");
    return 0;
  }
  // Settings that are refused end nothing: the proxy part below reads the config itself, so it
  // runs either way.
  auto run = settings::runSettings(*config);
  if (run) {
    // An unset currency passes and 0 fails, whereas a confirmWait of 0 is allowed.
    fuzz::check(!run->currency || *run->currency > 0, "a currency that is not positive");
    fuzz::check(run->confirmWaitSeconds >= 0, "a negative confirmWait");
  }
  const settings::ProxyLookup lookup = [] {
    return std::optional<settings::SystemProxy>(settings::SystemProxy{"proxy.example", 3128});
  };
  if (auto setting = settings::readProxySetting(config->find("httpproxy"))) {
    const std::string proxy = settings::chooseConnection(*setting, lookup, [](const std::string&) {
                                return std::optional<std::string>();
                              }).connection.proxyUrl;
    fuzz::check(proxy.empty() || proxy.rfind("http://", 0) == 0 ||
                    proxy.rfind("https://", 0) == 0 || proxy.rfind("socks", 0) == 0,
                "proxy text " + proxy);
  } else {
    fuzz::check(!setting.error().text.empty(), "an empty httpProxy error");
  }
  (void)config->getInt("interval");
  (void)config->getFloat("interval");
  return 0;
}
