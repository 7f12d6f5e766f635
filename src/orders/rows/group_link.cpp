// Group links read from an item cell, and the variant a link picks on its group's page.

#include "orders/rows/group_link.h"

#include <algorithm>

#include "market/site.h"
#include "orders/rows/full_width.h"
#include "orders/rows/listing_url.h"
#include "util/ascii.h"
#include "util/blanks.h"

namespace orders {
namespace {

// How many candidates a refusal names; more are counted.
constexpr std::size_t shownCandidates = 12;

// Ends the texts built by refusal and foreign, so the reader of column E is told what to do next.
constexpr std::string_view advice =
    "请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";

// One match between the filter's values and the variant's tags is enough; filter.category is not
// compared. A filter without values is met by no variant.
bool hasTag(const market::ListingVariant& variant, const GroupFilter& filter) {
  for (const std::string& value : filter.values) {
    for (const std::string& tag : variant.tags) {
      if (util::equalsIgnoreAsciiCase(tag, value)) {
        return true;
      }
    }
  }
  return false;
}

// True for a link without filters, since all_of holds on an empty range; a variant named in the
// path then passes on its name alone.
bool meetsFilters(const market::ListingVariant& variant, const GroupLink& link) {
  return std::all_of(link.filters.begin(), link.filters.end(),
                     [&variant](const GroupFilter& filter) { return hasTag(variant, filter); });
}

std::string candidateList(const std::vector<const market::ListingVariant*>& variants) {
  std::string list;
  for (std::size_t i = 0; i < variants.size() && i < shownCandidates; ++i) {
    list += (i == 0 ? "" : "、") + variants[i]->hashName;
  }
  // The number is the total, not the rest: 14 variants give 12 names and then "等 14 个".
  if (variants.size() > shownCandidates) {
    list += " 等 " + std::to_string(variants.size()) + " 个";
  }
  return list;
}

util::Error refusal(std::string_view why, const std::vector<const market::ListingVariant*>& names) {
  std::string text = "链接" + std::string(why);
  // Callers pass an empty list when naming other variants would not help; the text then goes
  // straight to the advice.
  if (!names.empty()) {
    text += "；候选: " + candidateList(names);
  }
  return util::makeError(text + "。" + std::string(advice));
}

// The page's data for `name` claims another group or another item: the page is not trusted.
util::Error foreign(const GroupLink& link, const std::string& name) {
  return util::makeError("链接 " + link.groupId + " 的商品页面数据与该物品组不符（" + name +
                         "），为免买错没有下单。" + std::string(advice));
}

}  // namespace

bool isGroupId(std::string_view name) {
  // The shortest id is "G1E2", four characters.
  if (name.size() < 4 || name[0] != 'G') {
    return false;
  }
  const std::size_t e = name.find('E');
  // all_of accepts an empty range, so both digit runs must be shown to be non-empty here: "GE12"
  // has e = 1 and "G12E" has nothing after the "E". A second "E" fails the digit test below.
  if (e == std::string_view::npos || e < 2 || e + 1 >= name.size()) {
    return false;
  }
  return std::all_of(name.begin() + 1, name.begin() + static_cast<std::ptrdiff_t>(e),
                     util::isAsciiDigit) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(e) + 1, name.end(),
                     util::isAsciiDigit);
}

std::optional<GroupLink> readGroupLink(std::string_view text) {
  text = util::trimBlanks(text);
  const std::optional<std::string> ascii = asciiLink(text);
  // `text` becomes a view into `ascii`, and so do the views cut from it below; `ascii` must
  // outlive them all. The link itself holds copies.
  if (ascii) {
    text = *ascii;
  }
  const std::optional<std::string_view> afterScheme = afterHttpScheme(text);
  if (!afterScheme) {
    return std::nullopt;
  }
  // The fragment goes first, so that a "/" or "?" within it cannot be taken for part of the path
  // or query, and pageUrl never carries it.
  const std::string_view rest = afterScheme->substr(0, afterScheme->find('#'));
  const std::size_t hostEnd = rest.find_first_of("/?");
  // A bare host is refused before substr(hostEnd), which would throw on npos.
  if (hostEnd == std::string_view::npos ||
      !util::equalsIgnoreAsciiCase(rest.substr(0, hostEnd), market::communityHost)) {
    return std::nullopt;
  }
  const std::string_view pathAndQuery = rest.substr(hostEnd);
  constexpr std::string_view listings = "/market/listings/";
  if (!pathAndQuery.starts_with(listings)) {
    return std::nullopt;
  }
  const std::size_t queryStart = pathAndQuery.find('?');
  const std::string_view path = pathAndQuery.substr(0, queryStart);
  const std::string_view query =
      queryStart == std::string_view::npos ? "" : pathAndQuery.substr(queryStart + 1);
  std::string_view appAndName = path.substr(listings.size());
  const std::size_t slash = appAndName.find('/');
  // A listing without a second "/" names no group, and an empty appid would slip through the
  // all_of digit test below.
  if (slash == std::string_view::npos || slash == 0) {
    return std::nullopt;
  }
  GroupLink link;
  link.appid = std::string(appAndName.substr(0, slash));
  appAndName.remove_prefix(slash + 1);
  const std::size_t idEnd = appAndName.find('/');
  link.groupId = std::string(appAndName.substr(0, idEnd));
  if (!std::all_of(link.appid.begin(), link.appid.end(), util::isAsciiDigit) ||
      !isGroupId(link.groupId)) {
    return std::nullopt;
  }
  std::vector<std::string_view> segments;
  // `after` is either empty or begins with "/", which is what makes remove_prefix valid.
  // "/tag_strange/" yields "tag_strange" and then an empty segment, which readGroupFilters passes
  // over.
  for (std::string_view after = idEnd == std::string_view::npos ? "" : appAndName.substr(idEnd);
       !after.empty();) {
    after.remove_prefix(1);  // the "/"
    const std::size_t next = after.find('/');
    segments.push_back(after.substr(0, next));
    after = next == std::string_view::npos ? "" : after.substr(next);
  }
  // Built on the fixed base address, so the link's own scheme and host spelling do not matter.
  link.pageUrl = std::string(market::communityBaseUrl) + std::string(pathAndQuery);
  // A group link with unreadable filters is still returned, with its refusal set; nullopt is kept
  // for texts that are no group link.
  GroupFilters read = readGroupFilters(link.appid, query, segments);
  link.filters = std::move(read.filters);
  link.variantName = std::move(read.variantName);
  link.refusal = std::move(read.refusal);
  return link;
}

// Needs a groupId that passed isGroupId. For "G1802202E3004" the "E" is at 8, so the bucket is the
// 7 characters "1802202". An empty dataName is refused outright, as it would otherwise equal an
// empty keyName.
bool belongsToGroup(const GroupLink& link, const market::ListingVariant& variant) {
  const std::string_view id = link.groupId;
  const std::string_view bucket = id.substr(1, id.find('E') - 1);
  return (variant.groupId == bucket || variant.groupId == id) && !variant.dataName.empty() &&
         variant.dataName == variant.keyName;
}

// link.refusal is not looked at here, so callers must deal with it first.
util::Result<std::string> chooseVariant(const GroupLink& link, const market::ListingPage& page) {
  // Points into page.variants; the chosen name is returned as a copy.
  std::vector<const market::ListingVariant*> candidates;
  for (const market::ListingVariant& variant : page.variants) {
    if (variant.appid == link.appid) {
      candidates.push_back(&variant);
    }
  }
  const auto trusted = [&link](const market::ListingVariant* variant) -> util::Result<std::string> {
    if (!belongsToGroup(link, *variant)) {
      return foreign(link, variant->hashName);
    }
    return variant->hashName;
  };
  // A variant named in the path decides alone: the first candidate with that name is either
  // returned or refused, and the variant the page shows is not consulted.
  if (!link.variantName.empty()) {
    for (const market::ListingVariant* variant : candidates) {
      if (variant->hashName == link.variantName || variant->keyName == link.variantName) {
        if (!meetsFilters(*variant, link)) {
          return refusal("路径中的物品 " + link.variantName + " 不符合链接的磨损和品质筛选", {});
        }
        return trusted(variant);
      }
    }
    return refusal("路径中的物品 " + link.variantName + " 不在页面的物品组中", candidates);
  }
  // What the page shows counts only when it is of the link's app.
  const bool shownHere = !page.shownName.empty() && page.shownAppid == link.appid;
  const auto shownVariant = [&]() -> const market::ListingVariant* {
    for (const market::ListingVariant* variant : candidates) {
      if (shownHere &&
          (variant->hashName == page.shownName || variant->keyName == page.shownName)) {
        return variant;
      }
    }
    return nullptr;
  };
  if (link.filters.empty()) {
    if (!shownHere) {
      return refusal("指向一组物品（不同磨损或品质），页面没有指明是哪一个", candidates);
    }
    const market::ListingVariant* shown = shownVariant();
    // The page shows an item missing from its own variants, a contradiction in its data rather
    // than an unclear link, hence foreign and not refusal.
    if (shown == nullptr) {
      return foreign(link, page.shownName);
    }
    return trusted(shown);
  }
  std::vector<const market::ListingVariant*> matches;
  for (const market::ListingVariant* variant : candidates) {
    if (meetsFilters(*variant, link)) {
      // Checked before the matches are counted, so one foreign match fails the whole link even
      // beside good ones. The returns below therefore need no `trusted`.
      if (!belongsToGroup(link, *variant)) {
        return foreign(link, variant->hashName);
      }
      matches.push_back(variant);
    }
  }
  if (matches.size() == 1) {
    return matches[0]->hashName;
  }
  if (matches.empty()) {
    return refusal("的磨损和品质筛选没有对应的物品", candidates);
  }
  // Counted rather than stopped at the first hit: two matches sharing the shown name leave the
  // choice open and end in the refusal below.
  const market::ListingVariant* shown = nullptr;
  int shownCount = 0;
  for (const market::ListingVariant* variant : matches) {
    if (shownHere && variant->hashName == page.shownName) {
      shown = variant;
      ++shownCount;
    }
  }
  if (shownCount == 1) {
    return shown->hashName;
  }
  return refusal("的筛选符合多个物品，无法确定是哪一个", matches);
}

}  // namespace orders
