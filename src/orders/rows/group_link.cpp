// Group links: the group id and the filters a link names, matched against the group's variants.

#include "orders/rows/group_link.h"

#include <algorithm>

#include "market/site.h"
#include "orders/rows/listing_url.h"
#include "orders/rows/order_row.h"
#include "util/ascii.h"
#include "util/blanks.h"

namespace orders {
namespace {

// How many candidates a refusal names; more are counted.
constexpr std::size_t shownCandidates = 12;

constexpr std::string_view advice =
    "请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";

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

std::string candidateList(const std::vector<const market::ListingVariant*>& variants) {
  std::string list;
  for (std::size_t i = 0; i < variants.size() && i < shownCandidates; ++i) {
    list += (i == 0 ? "" : "、") + variants[i]->hashName;
  }
  if (variants.size() > shownCandidates) {
    list += " 等 " + std::to_string(variants.size()) + " 个";
  }
  return list;
}

util::Error refusal(std::string_view why, const std::vector<const market::ListingVariant*>& names) {
  std::string text = "链接" + std::string(why);
  if (!names.empty()) {
    text += "；候选: " + candidateList(names);
  }
  return util::makeError(text + "。" + std::string(advice));
}

// Adds `value` to the filter of `category`, keeping the categories in their first order.
void addFilter(std::vector<GroupFilter>& filters, std::string category, std::string value) {
  for (GroupFilter& filter : filters) {
    if (filter.category == category) {
      filter.values.push_back(std::move(value));
      return;
    }
  }
  filters.push_back(GroupFilter{std::move(category), {std::move(value)}});
}

}  // namespace

bool isGroupId(std::string_view name) {
  if (name.size() < 4 || name[0] != 'G') {
    return false;
  }
  const std::size_t e = name.find('E');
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
  const std::optional<std::string_view> afterScheme = afterHttpScheme(text);
  if (!afterScheme) {
    return std::nullopt;
  }
  const std::string_view rest = afterScheme->substr(0, afterScheme->find('#'));
  const std::size_t hostEnd = rest.find_first_of("/?");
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
  const std::string_view appAndName = path.substr(listings.size());
  const std::size_t slash = appAndName.find('/');
  if (slash == std::string_view::npos || slash == 0) {
    return std::nullopt;
  }
  GroupLink link;
  link.appid = std::string(appAndName.substr(0, slash));
  link.groupId = std::string(appAndName.substr(slash + 1));
  if (!std::all_of(link.appid.begin(), link.appid.end(), util::isAsciiDigit) ||
      !isGroupId(link.groupId)) {
    return std::nullopt;
  }
  link.pageUrl = std::string(market::communityBaseUrl) + std::string(pathAndQuery);

  const std::string prefix = "category_" + link.appid + "_";
  std::size_t pos = 0;
  while (pos <= query.size()) {
    const std::size_t end = std::min(query.find('&', pos), query.size());
    const std::string_view pair = query.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = pair.find('=');
    auto key = queryUnescape(pair.substr(0, eq));
    auto value = queryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!key || !value || !key->starts_with(prefix)) {
      continue;
    }
    std::string category = key->substr(prefix.size());
    if (category.ends_with("[]")) {
      category.resize(category.size() - 2);
    }
    std::string tag = std::move(*value);
    if (tag.size() >= 4 &&
        util::equalsIgnoreAsciiCase(std::string_view(tag).substr(0, 4), "tag_")) {
      tag.erase(0, 4);
    }
    if (!category.empty() && !tag.empty()) {
      addFilter(link.filters, std::move(category), std::move(tag));
    }
  }
  return link;
}

util::Result<std::string> chooseVariant(const GroupLink& link, const market::ListingPage& page) {
  std::vector<const market::ListingVariant*> candidates;
  for (const market::ListingVariant& variant : page.variants) {
    if (variant.appid == link.appid) {
      candidates.push_back(&variant);
    }
  }
  const bool shownHere = !page.shownName.empty() && page.shownAppid == link.appid;
  if (link.filters.empty()) {
    if (shownHere) {
      return page.shownName;
    }
    return refusal("指向一组物品（不同磨损或品质），页面没有指明是哪一个", candidates);
  }
  std::vector<const market::ListingVariant*> matches;
  for (const market::ListingVariant* variant : candidates) {
    if (std::all_of(link.filters.begin(), link.filters.end(),
                    [variant](const GroupFilter& filter) { return hasTag(*variant, filter); })) {
      matches.push_back(variant);
    }
  }
  if (matches.size() == 1) {
    return matches[0]->hashName;
  }
  if (matches.empty()) {
    return refusal("的磨损和品质筛选没有对应的物品", candidates);
  }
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
