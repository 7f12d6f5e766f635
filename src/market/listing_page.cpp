// A group's listing page: the variants of the group and the item the page shows, from its data.

#include "market/listing_page.h"

#include <algorithm>
#include <optional>

#include "market/json_scan.h"
#include "market/site.h"
#include "util/lenient_json.h"

namespace market {
namespace {

using scan::forEachElement;
using scan::forEachMember;
using scan::memberOf;
using scan::skipBlanks;
using scan::skipString;
using scan::smallString;
using scan::smallText;
constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t maxQueryKeyBytes = 4096;
// How many "_t" objects inside each other are taken for their values; deeper is passed over.
constexpr int maxTypedDepth = 8;

// The value `span` stands for: the "v" of an object with a "_t" member (again while it is one),
// else `span` itself. Nothing when a typed object holds no "v".
std::optional<std::string_view> revived(std::string_view span) {
  for (int depth = 0; depth <= maxTypedDepth; ++depth) {
    const std::size_t start = skipBlanks(span, 0);
    if (start >= span.size() || span[start] != '{' || !memberOf(span.substr(start), "_t")) {
      return span.substr(std::min(start, span.size()));
    }
    const auto value = memberOf(span.substr(start), "v");
    if (!value) {
      return std::nullopt;
    }
    span = *value;
  }
  return std::nullopt;
}

// Calls visit(name, value) for each field of `span` revived: the members of an object, or the
// [name, value] pairs of a map; each value revived too.
template <typename Visit>
void forEachField(std::string_view span, Visit visit) {
  const auto object = revived(span);
  if (!object || object->empty()) {
    return;
  }
  if ((*object)[0] == '{') {
    forEachMember(*object, [&](const std::string& name, std::string_view value) {
      const auto inner = revived(value);
      return !inner || visit(name, *inner);
    });
    return;
  }
  forEachElement(*object, [&](std::string_view pair) {
    std::optional<std::string> name;
    std::optional<std::string_view> value;
    int i = 0;
    forEachElement(pair, [&](std::string_view part) {
      if (i == 0) {
        name = smallString(part);
      } else if (i == 1) {
        value = revived(part);
      }
      return ++i < 2;
    });
    return !name || !value || visit(*name, *value);
  });
}

// The revived value of the first field named `name` of `span`.
std::optional<std::string_view> fieldOf(std::string_view span, std::string_view name) {
  std::optional<std::string_view> found;
  forEachField(span, [&](const std::string& field, std::string_view value) {
    if (field == name) {
      found = value;
      return false;
    }
    return true;
  });
  return found;
}

// Calls visit(element) for each element, revived, of the array (or set) `span` revives to.
template <typename Visit>
void forEachRevived(std::string_view span, Visit visit) {
  const auto array = revived(span);
  if (!array) {
    return;
  }
  forEachElement(*array, [&](std::string_view element) {
    const auto inner = revived(element);
    return !inner || visit(*inner);
  });
}

// A query key: ["market", <kind>, <appid>, <name>].
struct QueryKey {
  std::string kind;
  std::string appid;
  std::string name;
};

std::optional<QueryKey> queryKeyOf(std::string_view span) {
  if (span.size() > maxQueryKeyBytes || span.empty() || span[0] != '[') {
    return std::nullopt;
  }
  std::optional<util::JsonValue> key = util::readLeadingValue(span);
  if (!key || key->kind != util::JsonValue::Kind::Array || key->elements.size() < 4) {
    return std::nullopt;
  }
  const auto& e = key->elements;
  const auto isText = [](const util::JsonValue& v) {
    return v.kind == util::JsonValue::Kind::String || v.kind == util::JsonValue::Kind::Number;
  };
  if (e[0].kind != util::JsonValue::Kind::String || e[0].text != "market" ||
      e[1].kind != util::JsonValue::Kind::String || !isText(e[2]) ||
      e[3].kind != util::JsonValue::Kind::String) {
    return std::nullopt;
  }
  return QueryKey{e[1].text, e[2].text, e[3].text};
}

ListingVariant variantOf(const QueryKey& key, std::string_view entry) {
  ListingVariant variant;
  variant.appid = key.appid;
  variant.hashName = key.name;
  variant.keyName = key.name;
  const auto state = fieldOf(entry, "state");
  const auto data = state ? fieldOf(*state, "data") : std::nullopt;
  if (!data) {
    return variant;
  }
  forEachField(*data, [&](const std::string& name, std::string_view value) {
    if (name == "market_hash_name") {
      if (auto text = smallString(value); text && !text->empty() && variant.dataName.empty()) {
        variant.hashName = *text;
        variant.dataName = std::move(*text);
      }
    } else if (name == "market_bucket_group_id") {
      variant.groupId = smallText(value);
    } else if (name == "tags") {
      forEachRevived(value, [&](std::string_view tag) {
        const auto internal = fieldOf(tag, "internal_name");
        if (internal) {
          if (auto text = smallString(*internal); text && !text->empty()) {
            variant.tags.push_back(std::move(*text));
          }
        }
        return variant.tags.size() < maxVariantTags;
      });
    }
    return true;
  });
  return variant;
}

// The text of renderContext: the object itself or the decoded JSON.parse string.
struct Embedded {
  std::string owned;      // the decoded string, when the page held one
  std::string_view view;  // else the object within the page
  // The result may point into this object, which must then outlive it.
  std::string_view text() const { return owned.empty() ? view : std::string_view(owned); }
};

std::optional<Embedded> ssrScript(std::string_view html) {
  const std::size_t id = html.find("valve-ssr-data");
  if (id == npos) {
    return std::nullopt;
  }
  const std::size_t open = html.find('>', id);
  if (open == npos) {
    return std::nullopt;
  }
  std::size_t close = html.find("</script", open);
  // Without a closing tag the content runs to the end of the page. The search began at the ">"
  // itself, so close lies past open and the length below cannot wrap.
  if (close == npos) {
    close = html.size();
  }
  const std::string_view content = html.substr(open + 1, close - open - 1);
  const auto context = memberOf(content.substr(skipBlanks(content, 0)), "renderContext");
  if (!context) {
    return std::nullopt;
  }
  return Embedded{{}, *context};
}

std::optional<Embedded> ssrAssignment(std::string_view html) {
  constexpr std::string_view marker = "window.SSR.renderContext";
  for (std::size_t at = html.find(marker); at != npos; at = html.find(marker, at + 1)) {
    std::size_t pos = skipBlanks(html, at + marker.size());
    if (pos >= html.size() || html[pos] != '=') {
      continue;
    }
    pos = skipBlanks(html, pos + 1);
    constexpr std::string_view parse = "JSON.parse(";
    if (html.substr(pos, parse.size()) != parse) {
      continue;
    }
    pos = skipBlanks(html, pos + parse.size());
    if (pos >= html.size() || html[pos] != '"') {
      continue;
    }
    const std::size_t end = skipString(html, pos);
    if (end == npos) {
      return std::nullopt;
    }
    std::optional<util::JsonValue> literal = util::readLeadingValue(html.substr(pos, end - pos));
    if (!literal || literal->kind != util::JsonValue::Kind::String) {
      return std::nullopt;
    }
    return Embedded{std::move(literal->text), {}};
  }
  return std::nullopt;
}

// The "queries" array of a renderContext, its queryData decoded when it is a string.
std::optional<ListingPage> pageOf(std::string_view context) {
  const std::size_t start = skipBlanks(context, 0);
  const auto queryData = fieldOf(context.substr(start), "queryData");
  if (!queryData) {
    return std::nullopt;
  }
  std::string decoded;
  std::string_view data = *queryData;
  if (!data.empty() && data[0] == '"') {
    std::optional<util::JsonValue> text = util::readLeadingValue(data);
    if (!text || text->kind != util::JsonValue::Kind::String) {
      return std::nullopt;
    }
    decoded = std::move(text->text);
    data = decoded;
    data.remove_prefix(skipBlanks(data, 0));
  }
  const auto queries = fieldOf(data, "queries");
  if (!queries || queries->empty() || (*queries)[0] != '[') {
    return std::nullopt;
  }
  ListingPage page;
  forEachRevived(*queries, [&](std::string_view entry) {
    const auto keySpan = fieldOf(entry, "queryKey");
    const auto key = keySpan ? queryKeyOf(*keySpan) : std::nullopt;
    if (!key) {
      return true;
    }
    if (key->kind == "orderbook") {
      if (page.shownName.empty()) {
        page.shownName = key->name;
        page.shownAppid = key->appid;
      }
    } else if (key->kind == "description" && page.variants.size() < maxListingVariants) {
      ListingVariant variant = variantOf(*key, entry);
      bool known = variant.hashName.empty();
      for (const ListingVariant& other : page.variants) {
        known = known || other.hashName == variant.hashName;
      }
      if (!known) {
        page.variants.push_back(std::move(variant));
      }
    }
    return true;
  });
  return page;
}

}  // namespace

util::Result<ListingPage> readListingPage(std::string_view html) {
  for (auto find : {ssrScript, ssrAssignment}) {
    std::optional<Embedded> embedded = find(html);
    if (!embedded) {
      continue;
    }
    // A form that is present but has no queries array does not end the search; the other form is
    // still tried.
    if (std::optional<ListingPage> page = pageOf(embedded->text())) {
      return std::move(*page);
    }
  }
  return util::makeError(util::ErrorKind::malformed, "商品页面中没有找到物品数据");
}

Reply getListingPage(Session& session, const std::string& url) {
  Request request = session.newRequest();
  request.setHeader("referer", std::string(communityBaseUrl) + "/market/");
  return request.get(url);
}

}  // namespace market
