#pragma once

// Listing links that name an item group (one skin across its wears and qualities) rather than an
// item, as the market's pages have written them since May 2026:
//   https://steamcommunity.com/market/listings/730/G1802202E3004?category_730_Exterior=tag_WearCategory2
//   https://steamcommunity.com/market/listings/730/G1802202E3004?category_Exterior=WearCategory2
//   https://steamcommunity.com/market/listings/730/G1802202E3004/<variant>
// The variant the trader picked is in the query's filters or the path (group_filters.h); the
// group's listing page tells which variants there are and which one it shows.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/listing_page.h"
#include "orders/rows/group_filters.h"
#include "util/error.h"

namespace orders {

struct GroupLink {
  std::string appid;    // "730"
  std::string groupId;  // "G1802202E3004"
  std::string pageUrl;  // the page to read: the community site, the link's path and query
  std::vector<GroupFilter> filters;  // in the order of their first key in the query
  std::string variantName;           // the variant the path names ("" none)
  std::string refusal;  // not "": the link cannot be read for certain; the text for column E
};

// Whether `name` is a group id: "G", decimal digits, "E", decimal digits.
bool isGroupId(std::string_view name);

// The group link in an item cell's text (blanks at either end trimmed, full-width forms read as
// ASCII): an http or https URL of the community site whose path is
// /market/listings/<appid>/<group id>, optionally followed by "/" and the variant. Filters and
// variant as readGroupFilters reads them, its refusal kept in `refusal`. Nothing for any other
// text.
std::optional<GroupLink> readGroupLink(std::string_view text);

// Whether `variant` is what the page of `link` claims: of the link's group (its
// market_bucket_group_id the digits between "G" and "E" of the group id, or the whole id) and
// named by its data as by its query key.
bool belongsToGroup(const GroupLink& link, const market::ListingVariant& variant);

// The market hash name the link picks on its page, among the variants of the link's app:
//   the variant the path names, which must meet the filters;
//   with filters: those whose tags meet every filter (a filter is met by any of its values,
//   compared ignoring case); exactly one: that one; several, of which exactly one is the variant
//   the page shows: that one;
//   without filters: the variant the page shows, which must be among the group's variants.
// Every variant that could be picked must belong to the group (belongsToGroup), else the page is
// not trusted. Anything else fails with the text for column E, naming the candidates and what to
// put instead.
util::Result<std::string> chooseVariant(const GroupLink& link, const market::ListingPage& page);

}  // namespace orders
