// A group link's query and path read into the filters that choose its variant, or refused.

#include "orders/rows/group_filters.h"

#include <algorithm>
#include <array>

#include "orders/rows/listing_url.h"
#include "util/ascii.h"

namespace orders {
namespace {

struct Facet {
  std::string_view category;
  std::vector<std::string_view> tags;
};

// The filters that choose an item, with every tag the market gives them.
const std::array<Facet, 2>& facets() {
  static const std::array<Facet, 2> known = {
      Facet{"Exterior",
            {"WearCategory0", "WearCategory1", "WearCategory2", "WearCategory3", "WearCategory4",
             "WearCategoryNA"}},
      Facet{"Quality", {"normal", "strange", "tournament", "unusual", "unusual_strange"}},
  };
  return known;
}

// Properties of single listings, which a buy order (of an item, any listing) cannot choose.
constexpr std::array<std::string_view, 9> listingProperties = {
    "Phase", "PaintSeed", "PaintIndex", "PaintWear", "Float", "Pattern", "Fade", "Seed", "Wear"};
// Query keys other than category_ ones that filter listings.
constexpr std::array<std::string_view, 7> listingKeys = {
    "filter", "phase", "paintseed", "paintindex", "float", "min_float", "max_float"};

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         util::equalsIgnoreAsciiCase(text.substr(0, start.size()), start);
}

bool isListingProperty(std::string_view name) {
  return std::any_of(listingProperties.begin(), listingProperties.end(),
                     [name](std::string_view p) { return util::equalsIgnoreAsciiCase(p, name); });
}

// A value that names a phase ("phase2", "tag_Phase2", "Ruby", …): starts with "phase" or names a
// gem of the Doppler finishes.
bool namesPhase(std::string_view value) {
  if (startsWithIgnoringCase(value, "tag_")) {
    value.remove_prefix(4);
  }
  for (std::string_view gem : {"Ruby", "Sapphire", "Black Pearl", "Emerald", "Doppler"}) {
    if (util::equalsIgnoreAsciiCase(value, gem)) {
      return true;
    }
  }
  return startsWithIgnoringCase(value, "phase");
}

// The tag `value` names in `facet` ("tag_" taken off, compared ignoring case), as the market
// spells it.
std::optional<std::string_view> tagOf(const Facet& facet, std::string_view value) {
  if (startsWithIgnoringCase(value, "tag_")) {
    value.remove_prefix(4);
  }
  for (std::string_view tag : facet.tags) {
    if (util::equalsIgnoreAsciiCase(tag, value)) {
      return tag;
    }
  }
  return std::nullopt;
}

const Facet* facetNamed(std::string_view name) {
  for (const Facet& facet : facets()) {
    if (util::equalsIgnoreAsciiCase(facet.category, name)) {
      return &facet;
    }
  }
  return nullptr;
}

void addFilter(std::vector<GroupFilter>& filters, std::string_view category,
               std::string_view value) {
  for (GroupFilter& filter : filters) {
    if (filter.category == category) {
      if (std::find(filter.values.begin(), filter.values.end(), value) == filter.values.end()) {
        filter.values.emplace_back(value);
      }
      return;
    }
  }
  filters.push_back(GroupFilter{std::string(category), {std::string(value)}});
}

std::string unknownFilter(std::string_view what) {
  return "链接中有本程序无法识别的筛选 " + std::string(what) +
         "，为免买错没有下单。请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";
}

// The facet a decoded key "category_…" names, or the refusal: the app id (when written) must be
// the link's, and "[]" may follow.
struct KeyRead {
  const Facet* facet = nullptr;
  bool listingProperty = false;
};

std::optional<KeyRead> readKey(std::string_view key, std::string_view appid) {
  key.remove_prefix(std::string_view("category_").size());
  const std::size_t digits = static_cast<std::size_t>(
      std::find_if_not(key.begin(), key.end(), util::isAsciiDigit) - key.begin());
  if (digits > 0 && digits < key.size() && key[digits] == '_') {
    if (key.substr(0, digits) != appid) {
      return std::nullopt;
    }
    key.remove_prefix(digits + 1);
  }
  if (key.ends_with("[]")) {
    key.remove_suffix(2);
  }
  if (isListingProperty(key)) {
    return KeyRead{nullptr, true};
  }
  const Facet* facet = facetNamed(key);
  if (facet == nullptr) {
    return std::nullopt;
  }
  return KeyRead{facet, false};
}

}  // namespace

GroupFilters readGroupFilters(std::string_view appid, std::string_view query,
                              const std::vector<std::string_view>& segments) {
  GroupFilters out;
  bool phase = false;
  std::string unknown;
  for (std::string_view segment : segments) {
    if (segment.empty()) {
      continue;
    }
    const std::optional<std::string> decoded = queryUnescape(segment);
    if (!decoded || decoded->empty()) {
      if (unknown.empty()) {
        unknown = std::string(segment);
      }
      continue;
    }
    if (namesPhase(*decoded)) {
      phase = true;
      continue;
    }
    bool isTag = false;
    for (const Facet& facet : facets()) {
      if (const auto tag = tagOf(facet, *decoded)) {
        addFilter(out.filters, facet.category, *tag);
        isTag = true;
      }
    }
    if (isTag) {
      continue;
    }
    if (!out.variantName.empty() && out.variantName != *decoded) {
      if (unknown.empty()) {
        unknown = std::string(segment);
      }
      continue;
    }
    out.variantName = *decoded;
  }
  std::size_t pos = 0;
  while (!query.empty() && pos <= query.size()) {
    const std::size_t end = std::min(query.find('&', pos), query.size());
    const std::string_view pair = query.substr(pos, end - pos);
    pos = end + 1;
    if (pair.empty()) {
      continue;
    }
    const std::size_t eq = pair.find('=');
    const std::optional<std::string> key = queryUnescape(pair.substr(0, eq));
    const std::optional<std::string> value =
        queryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!key || !key->starts_with("category_")) {
      // Other keys (the page's language, …) choose nothing, except those that filter listings.
      const bool filtersListings =
          key && value && !value->empty() &&
          std::any_of(listingKeys.begin(), listingKeys.end(),
                      [&](std::string_view k) { return util::equalsIgnoreAsciiCase(k, *key); });
      phase = phase || filtersListings;
      if (!key && unknown.empty()) {
        unknown = std::string(pair);
      }
      continue;
    }
    const std::optional<KeyRead> read = readKey(*key, appid);
    if (read && read->listingProperty) {
      phase = true;
      continue;
    }
    if (value && namesPhase(*value)) {
      phase = true;
      continue;
    }
    const std::optional<std::string_view> tag =
        read && value ? tagOf(*read->facet, *value) : std::nullopt;
    if (!tag) {
      if (unknown.empty()) {
        unknown = std::string(pair);
      }
      continue;
    }
    addFilter(out.filters, read->facet->category, *tag);
  }
  if (phase) {
    out.refusal = std::string(phaseRefusal);
  } else if (!unknown.empty()) {
    out.refusal = unknownFilter(unknown);
  }
  return out;
}

}  // namespace orders
