#pragma once

// Where the market lives.

#include <string_view>

namespace market {

// Scheme and host of the market's community site, no trailing slash.
inline constexpr std::string_view communityBaseUrl = "https://steamcommunity.com";
inline constexpr std::string_view communityHost = "steamcommunity.com";
// A listing page of a CS2 item: this prefix, then the market hash name escaped for a URL.
inline constexpr std::string_view listingPrefix = "https://steamcommunity.com/market/listings/730/";
// The store site's domain: cookies exported from there are the wrong ones.
inline constexpr std::string_view storeDomain = "store.steampowered.com";

}  // namespace market
