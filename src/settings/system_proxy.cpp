// The system's proxy for a target: the environment first, then the system's settings.

#include "settings/system_proxy.h"

#include <cstdio>

#include "platform/stderr_redirect.h"
#include "platform/system.h"
#include "settings/proxy_bypass.h"
#include "settings/split_list.h"
#include "util/ascii.h"
#include "util/quote.h"

namespace settings {
namespace {

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = util::toAsciiUpper(c);
  }
  return out;
}

// --- Sources -----------------------------------------------------------------------------------

std::optional<SystemProxy> lastOf(const std::vector<SystemProxy>& list) {
  // An empty list is a decided "no proxy", so the nullopt made here is the final result of
  // lookupSystemProxy and not a reason to ask the next source.
  if (list.empty()) {
    return std::nullopt;
  }
  return list.back();
}

// Tries the upper-case name before the lower-case one, for "https" HTTPS_PROXY and then
// https_proxy. A blank value, one that does not parse or a bypassed target rules out only the name
// at hand. Nothing from here sends lookupSystemProxy on to the system settings.
std::optional<SystemProxy> fromEnvironment(std::string_view protocol, const ProxyTarget& target,
                                           const ProxyLookupDeps& deps) {
  const std::string proxyNames[] = {asciiUpper(protocol) + "_PROXY",
                                    util::asciiLower(protocol) + "_proxy"};
  const std::string bypassNames[] = {"NO_PROXY", "no_proxy"};
  for (const std::string& name : proxyNames) {
    const std::string raw = deps.getEnv(name).value_or("");
    std::string_view value = util::trimAscii(raw);
    if (value.empty()) {
      continue;
    }
    auto proxy = parseProxyEntry(value);
    if (!proxy) {
      deps.diagnostic("[env] failed to parse " + util::quote(name) +
                      " value: " + proxy.error().text);
      continue;
    }
    bool bypassed = false;
    // no_proxy is still consulted when NO_PROXY is set but does not match; the first match stops
    // the loop. The separator passed here is a comma, while proxyList passes a semicolon.
    for (const std::string& bypassName : bypassNames) {
      const std::string list = deps.getEnv(bypassName).value_or("");
      if (list.empty()) {
        continue;
      }
      bypassed = bypassListMatches(list, ',', target);
      deps.diagnostic("[env] " + util::quote(bypassName) + "=" + util::quote(list) +
                      ", targetUrl=" + target.display +
                      ", bypass=" + (bypassed ? "true" : "false"));
      if (bypassed) {
        break;
      }
    }
    if (!bypassed) {
      return proxy.value();
    }
  }
  return std::nullopt;
}

// The returned function holds deps by reference and the tag by copy, so it must not be called once
// deps is gone.
platform::ProxyCleanupNotice tagged(const ProxyLookupDeps& deps, const std::string& tag) {
  return [&deps, tag](const std::string& text) { deps.diagnostic(tag + " " + text); };
}

}  // namespace

std::optional<std::vector<SystemProxy>> proxyList(std::string_view proxy, std::string_view bypass,
                                                  std::string_view protocol,
                                                  const ProxyTarget& target,
                                                  const ProxyDiagnostic& diagnostic) {
  // Checked before the entries are looked at, so a match gives the empty list even when no entry
  // is meant for the protocol.
  if (!bypass.empty() && bypassListMatches(bypass, ';', target)) {
    return std::vector<SystemProxy>{};
  }
  std::vector<std::string_view> kept;
  for (std::string_view entry : splitList(util::trimAscii(proxy), ';')) {
    size_t eq = entry.find('=');
    // An entry with "=" counts only for the protocol named before it, one without counts for every
    // protocol. For "https", the string "http=a:1;https=b:2;c:3" keeps "b:2" and "c:3".
    if (eq != std::string_view::npos) {
      if (util::trimAscii(entry.substr(0, eq)) != protocol) {
        continue;
      }
      entry = entry.substr(eq + 1);
    }
    entry = util::trimAscii(entry);
    if (!entry.empty()) {
      kept.push_back(entry);
    }
  }
  // Has to be decided before parsing: entries that are meant for the protocol but do not parse
  // must end in an empty list, or the lookup would move on to another source.
  if (kept.empty()) {
    return std::nullopt;
  }
  std::vector<SystemProxy> list;
  for (std::string_view entry : kept) {
    auto parsed = parseProxyEntry(entry);
    if (!parsed) {
      diagnostic("Failed to parse proxy URL " + util::quote(entry));
      continue;
    }
    list.push_back(parsed.value());
  }
  return list;
}

std::string formatDiagnosticLine(const util::LocalTime& t, std::string_view rest) {
  // The usual prefix takes 20 characters, and snprintf cuts it if odd values need more than the
  // buffer holds. The message is joined on as a string, so the buffer does not limit its length.
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return prefix + std::string(rest) + "\n";
}

ProxyLookupDeps systemProxyLookupDeps() {
  ProxyLookupDeps deps;
  deps.getEnv = [](const std::string& name) { return platform::getEnv(name); };
  deps.diagnostic = [](const std::string& rest) {
    platform::writeOriginalStderr(formatDiagnosticLine(platform::localNow(), rest));
  };
  deps.systemSettingsAvailable = platform::systemProxySettingsAvailable;
  deps.userProxyConfig = platform::currentUserProxyConfig;
  deps.proxyForUrl = platform::proxyForUrl;
  deps.defaultProxyConfig = platform::defaultProxyConfig;
  return deps;
}

std::optional<SystemProxy> lookupSystemProxy(const std::string& protocol,
                                             const std::string& targetUrl) {
  return lookupSystemProxy(protocol, targetUrl, systemProxyLookupDeps());
}

std::optional<SystemProxy> lookupSystemProxy(const std::string& protocol,
                                             const std::string& targetUrl,
                                             const ProxyLookupDeps& deps) {
  const ProxyTarget target = parseProxyTarget(protocol, targetUrl);
  if (auto proxy = fromEnvironment(protocol, target, deps)) {
    return proxy;
  }
  if (!deps.systemSettingsAvailable()) {
    return std::nullopt;
  }

  auto user = deps.userProxyConfig(tagged(deps, "[ie]"));
  if (!user) {
    deps.diagnostic("[ie] Failed to read IE proxy config: " + user.error().text);
  } else {
    if (user->autoDetect) {
      auto found = deps.proxyForUrl(target.display, "", tagged(deps, "[autodetect]"));
      // A failure is reported and a result without a value passes silently; both leave the user's
      // other settings to be tried.
      if (!found) {
        deps.diagnostic("[autodetect] No proxy discovered via AutoDetect: " + found.error().text);
      } else if (found->has_value()) {
        auto list =
            proxyList((*found)->proxy, (*found)->proxyBypass, protocol, target, deps.diagnostic);
        // Tests whether the source answered, not whether the list has entries: an empty list
        // returns here too, as nullopt.
        if (list) {
          return lastOf(*list);
        }
      }
    }
    if (!user->autoConfigUrl.empty()) {
      auto found =
          deps.proxyForUrl(target.display, user->autoConfigUrl, tagged(deps, "[autoconfig]"));
      if (!found) {
        deps.diagnostic("[autoconfig] No proxy discovered via AutoConfigUrl, " +
                        user->autoConfigUrl + ": " + found.error().text);
      } else if (found->has_value()) {
        auto list =
            proxyList((*found)->proxy, (*found)->proxyBypass, protocol, target, deps.diagnostic);
        if (list) {
          return lastOf(*list);
        }
      }
    }
    // Reached only when neither automatic way gave an answer, so the fixed proxy ranks below both.
    if (auto list = proxyList(user->proxy, user->proxyBypass, protocol, target, deps.diagnostic)) {
      return lastOf(*list);
    }
  }

  // Reached when the user's settings could not be read or held no entry for the protocol. A
  // failure here ends the lookup, as no source is left.
  auto fallback = deps.defaultProxyConfig(tagged(deps, "[default]"));
  if (!fallback) {
    deps.diagnostic("[default] Failed to parse WinHttp default proxy info: " +
                    fallback.error().text);
    return std::nullopt;
  }
  if (auto list =
          proxyList(fallback->proxy, fallback->proxyBypass, protocol, target, deps.diagnostic)) {
    return lastOf(*list);
  }
  return std::nullopt;
}

}  // namespace settings
