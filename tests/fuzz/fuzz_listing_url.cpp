// The item column as a listing URL: taking the query off, the market hash name it names, and the
// query decoding, on the text as given and behind the listing prefix.

#include "fuzz_check.h"
#include "market/site.h"
#include "orders/rows/listing_url.h"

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
  }
  return 0;
}
