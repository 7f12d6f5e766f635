#pragma once

// A GET of a market page or API that only a logged-in session can read.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/session.h"
#include "util/error.h"

namespace market {

// The text in a page that marks it as served to a visitor who is not logged in.
inline constexpr std::string_view loggedOutMarker = "g_steamID = false;";

// The reply to a GET of `url` with the market's referer and `headers` added, within `limit`. An
// error, its text
// `failure` + ": " + why, when the exchange failed (of the failure's kind) or the session is not
// valid (notLoggedIn: a redirect to the login page, or a page with loggedOutMarker).
util::Result<Reply> getLoggedIn(
    Session& session, const std::string& url, std::string_view failure,
    const std::vector<std::pair<std::string_view, std::string_view>>& headers,
    std::chrono::milliseconds limit = requestTimeLimit);

}  // namespace market
