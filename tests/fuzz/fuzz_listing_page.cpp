// Reading a group's listing page and choosing the variant a link picks. The input is the link
// (an item cell's text), a line break, then the page.

#include <set>
#include <string>

#include "fuzz_check.h"
#include "market/listing_page.h"
#include "orders/rows/group_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [linkText, html] = fuzz::splitAt(fuzz::bytesOf(data, size), '\n');
  auto page = market::readListingPage(html);
  if (!page) {
    fuzz::check(page.error().kind == util::ErrorKind::malformed, "a page refused as another kind");
    return 0;
  }
  fuzz::check(page->variants.size() <= market::maxListingVariants, "too many variants");
  std::set<std::string> names;
  for (const market::ListingVariant& variant : page->variants) {
    fuzz::check(!variant.hashName.empty(), "a variant without a name");
    fuzz::check(names.insert(variant.hashName).second, "a variant named twice");
    fuzz::check(variant.tags.size() <= market::maxVariantTags, "too many tags");
  }
  const auto link = orders::readGroupLink(linkText);
  if (link) {
    fuzz::check(orders::isGroupId(link->groupId), "a link to no group");
    auto chosen = orders::chooseVariant(*link, *page);
    if (chosen) {
      fuzz::check(names.count(*chosen) == 1 || *chosen == page->shownName,
                  "a choice that is neither a variant nor the shown one");
    } else {
      fuzz::check(!chosen.error().text.empty(), "a refusal without a text");
    }
  }
  return 0;
}
