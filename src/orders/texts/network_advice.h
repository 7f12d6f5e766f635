#pragma once

// What the user reads when the network stands in the way: one line on what to do after a request
// that could not go out, by the cause libcurl gave, and the line for a connection that is slow to
// be made, saying through what the tool connects.

#include <string>

#include "market/client.h"
#include "market/connection.h"

namespace orders {

// `url` without the user name and password it may carry ("http://user:pw@host:1" ->
// "http://host:1").
std::string withoutUserInfo(const std::string& url);

// One line on what to do about a request that failed below HTTP before it went out, by
// `reply.failure`: the proxy refuses connections (not running, wrong port), the connection timed
// out (blocked: use a proxy, or a proxy that cannot get through), TLS failed (a proxy or an
// antivirus intercepting), a name did not resolve; a general line for any other cause. Empty for
// a reply that is no such failure.
std::string networkAdvice(const market::Reply& reply, const market::Connection& connection);

// "仍在连接 steamcommunity.com（已过 5 秒），<直连 / 经由代理 X>…": a connection still not made
// after `seconds`.
std::string slowConnectLine(const market::Connection& connection, long long seconds);

}  // namespace orders
