// The item column as a listing URL: taking the query off, the market hash name it names, and the
// query decoding, on the text as given and behind the listing prefix; the group link reader over
// both filter forms and full-width text, and the item cell as a row reads it.

#include "fuzz_check.h"
#include "market/site.h"
#include "orders/rows/full_width.h"
#include "orders/rows/group_link.h"
#include "orders/rows/listing_url.h"
#include "orders/rows/order_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytesOf(data, size);
  for (const std::string& url :
       {std::string(text), std::string(market::listingPrefix) + std::string(text)}) {
    auto stripped = orders::stripQueryString(url);
    auto name = orders::nameFromListingUrl(url);
    fuzz::check(stripped.ok() == name.ok(), "stripQueryString and nameFromListingUrl disagree");
    if (stripped) {
      // Serialising again changes nothing: the query is gone and the escapes are whole.
      auto again = orders::stripQueryString(*stripped);
      fuzz::check(again.ok(), "a stripped URL that does not parse: " + *stripped);
      fuzz::check(*again == *stripped, "stripping twice differs: " + *stripped + " / " + *again);
    }
    (void)orders::queryUnescape(url);
    if (auto link = orders::readGroupLink(url)) {
      fuzz::check(orders::isGroupId(link->groupId), "a group link without a group id: " + url);
      fuzz::check(
          link->pageUrl.rfind(std::string(market::communityBaseUrl) + "/market/listings/", 0) == 0,
          "a group page off the site: " + link->pageUrl);
      for (const orders::GroupFilter& filter : link->filters) {
        fuzz::check(filter.category == "Exterior" || filter.category == "Quality",
                    "a filter the reader does not know was kept: " + filter.category);
      }
    }
    // A name sent to the market never holds full-width forms.
    const orders::ItemRef item = orders::readItem(url);
    fuzz::check(item.error || !orders::asciiNameFor(item.marketHashName),
                "a full-width name passed: " + item.marketHashName);
    if (auto ascii = orders::asciiLink(url)) {
      fuzz::check(!orders::asciiLink(*ascii), "a link read as ASCII still holds full-width forms");
    }
  }
  return 0;
}
