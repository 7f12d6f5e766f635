#pragma once

// Listing links that name an item group (one skin across its wears and qualities) rather than an
// item, as the market's pages have written them since May 2026:
//   https://steamcommunity.com/market/listings/730/G1802202E3004?category_730_Exterior=tag_WearCategory2
// The variant the trader picked is in the query's filters; the group's listing page tells which
// variants there are and which one it shows.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/listing_page.h"
#include "util/error.h"

namespace orders {

struct GroupFilter {
  std::string category;             // the key after "category_<appid>_", "[]" dropped
  std::vector<std::string> values;  // the tags' internal names, "tag_" dropped
};

struct GroupLink {
  std::string appid;    // "730"
  std::string groupId;  // "G1802202E3004"
  std::string pageUrl;  // the page to read: the community site, the link's path and query
  std::vector<GroupFilter> filters;  // in the order of their first key in the query
};

// Whether `name` is a group id: "G", decimal digits, "E", decimal digits.
bool isGroupId(std::string_view name);

// The group link in an item cell's text (blanks at either end trimmed): an http or https URL of
// the community site whose path is /market/listings/<appid>/<group id>. The filters are the
// query's keys starting "category_<appid>_" (also written with "[]" or "%5B%5D" after them) and
// their values; a key given several times lists each value. Nothing for any other text.
std::optional<GroupLink> readGroupLink(std::string_view text);

// The market hash name the link picks on its page:
//   with filters: the variants of the link's app whose tags meet every filter (a filter is met by
//   any of its values, compared ignoring case); exactly one: that one; several, of which exactly
//   one is the variant the page shows: that one;
//   without filters: the variant the page shows.
// Anything else fails with the text for column E, naming the candidates and what to put instead.
util::Result<std::string> chooseVariant(const GroupLink& link, const market::ListingPage& page);

}  // namespace orders
