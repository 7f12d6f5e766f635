#pragma once

// The data a market listing page carries for the item group it shows: every variant of the group
// (one item in one wear and quality) with its tags, and the variant the page shows. The page
// embeds it in one of two forms:
//   <script id="valve-ssr-data" type="application/json">{"renderContext":{…}}</script>
//   window.SSR.renderContext=JSON.parse("…")   (a string literal holding the object)
// Inside, renderContext.queryData (a JSON text, or the object itself) holds "queries": entries
// whose "queryKey" is ["market","description",<appid>,<name>] carry "state"."data" with
// "market_hash_name", "market_bucket_group_id" and "tags" (each with an "internal_name"); an
// entry ["market","orderbook",<appid>,<name>] names the shown variant.
// The site's parser revives objects that carry a "_t" member (typed arrays, sets, maps), written
// {"_t":<type>,"v":<value>}: where the reader needs a field, such an object stands for its "v"
// (a map's "v" being an array of [name, value] pairs); anywhere else it is passed over.
//
// The page is read without building a tree of it: values are passed over by their brackets, and
// only the small parts the reader takes (a query key, a name, a tag) are read as values, each
// within a bound; so the work and memory stay in proportion to the page, whatever it holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "market/client.h"
#include "market/session.h"
#include "util/error.h"

namespace market {

// The most variants, and tags of one variant, taken from a page; later ones are passed over.
inline constexpr std::size_t maxListingVariants = 256;
inline constexpr std::size_t maxVariantTags = 64;

struct ListingVariant {
  std::string appid;              // the app of its query key, as written ("730")
  std::string hashName;           // market_hash_name, else the name of the query key
  std::string groupId;            // market_bucket_group_id as written ("" when missing)
  std::vector<std::string> tags;  // the tags' internal names ("WearCategory2", "normal", …)
  std::string keyName;            // the name of its query key
  std::string dataName;           // market_hash_name as its data writes it ("" when missing)
};

struct ListingPage {
  std::vector<ListingVariant> variants;  // in the page's order, no name twice
  std::string shownAppid;                // the app of the orderbook entry
  std::string shownName;                 // the name of the orderbook entry; "" when there is none
};

// A GET of the listing page at `url` through the session, with the market's referer, within
// requestTimeLimit; the reply as it came (transport failures included).
Reply getListingPage(Session& session, const std::string& url);

// Reads the embedded data of a listing page. Fails (kind malformed, with a Chinese text) when the
// page holds neither form or its queryData has no "queries" array.
util::Result<ListingPage> readListingPage(std::string_view html);

}  // namespace market
