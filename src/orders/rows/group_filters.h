#pragma once

// The variant filters of a group link, in the two forms the market's pages write them:
//   category_730_Exterior=tag_WearCategory2   (before late June 2026; the key may end "[]")
//   category_Exterior=WearCategory2           (since; the same with "[]")
// and the variant the link builder puts in the path (/market/listings/730/<group id>/<variant>).
// Only the filters that choose an item are read: Exterior and Quality with the tags the market
// gives them. Any other category_ key or value is refused rather than ignored, and a phase (or
// another property of single listings) is refused as something a buy order cannot choose.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orders {

struct GroupFilter {
  std::string category;             // "Exterior" or "Quality"
  std::vector<std::string> values;  // the tags' internal names as the market spells them
};

// What the query and the path after the group id come to.
struct GroupFilters {
  std::vector<GroupFilter> filters;  // in the order of their first key
  std::string variantName;           // a market hash name in the path ("" none)
  std::string refusal;               // "" unless the link cannot be read for certain
};

// The text a row gets for a link that names a phase or another property of single listings.
inline constexpr std::string_view phaseRefusal = "求购无法指定相位（Doppler 等），请填写物品名";

// Reads `query` (after "?", undecoded) and the path's `segments` after the group id (undecoded;
// empty ones, as a trailing slash leaves, are passed over) of a link of app `appid`. A segment is
// a tag of a known filter ("WearCategory2", "tag_strange") or the market hash name of a variant.
GroupFilters readGroupFilters(std::string_view appid, std::string_view query,
                              const std::vector<std::string_view>& segments);

}  // namespace orders
