#pragma once

// Bypass lists: the host patterns for which a proxy setting does not apply.

#include <string_view>

#include "settings/proxy_address.h"

namespace settings {

// Whether the bypass list `list` (items separated by `separator`) matches the target's host.
// "<local>" matches localhost and loopback addresses; other items are wildcard patterns ("*",
// "?", [classes]) that also match subdomains; a malformed pattern ends the test with no match.
bool bypassListMatches(std::string_view list, char separator, const ProxyTarget& target);

}  // namespace settings
