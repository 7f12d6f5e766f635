#include "orders/rows/listing_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "market/site.h"

namespace orders {
namespace {

const std::string P(market::listingPrefix);

struct UrlCase {
  std::string url;
  std::string want;
};

TEST(stripQueryString, DropsTheQueryAndSerialisesAgain) {
  const UrlCase cases[] = {
      {P + "Case%20Key%20%281%29?l=english", P + "Case%20Key%20%281%29"},
      {P + "A", P + "A"},
      // a bare "?" stays; a query, even "?" itself, goes
      {P + "A?", P + "A?"},
      {P + "A??", P + "A"},
      {P + "A?b?", P + "A"},
      {P + "A?#f", P + "A?#f"},
      {P + "A?x=1#frag", P + "A#frag"},
      {P + "A?x=%zz", P + "A"},  // the query is never decoded
      // an empty fragment is not written; "#" inside the fragment is part of it
      {P + "A#", P + "A"},
      {P + "A#b#c", P + "A#b%23c"},
      // a validly escaped path stays as written
      {P + "A+B%2B", P + "A+B%2B"},
      {P + "A[1]!(x)*';=:@,$&~", P + "A[1]!(x)*';=:@,$&~"},
      {P + "%41%2f", P + "%41%2f"},
      // otherwise it is escaped anew from its decoded form
      {P + "A b", P + "A%20b"},
      {P + "A+B%2B c", P + "A+B+%20c"},
      {P + "A!%41 b", P + "A%21A%20b"},
      {P + "红", P + "%E7%BA%A2"},
      {P + "A#x y", P + "A#x%20y"},
      {P + "A#x?y", P + "A#x?y"},
      // the scheme is lower-cased
      {"HTTPS://steamcommunity.com/market/listings/730/A?q", P + "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = stripQueryString(c.url);
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(stripQueryString, ReportsWhatCannotBeParsed) {
  const UrlCase cases[] = {
      {P + "A\nB", "含有控制字符 0x0A"},
      {P + "A\r", "含有控制字符 0x0D"},
      {P + "A\x7f", "含有控制字符 0x7F"},
      {P + "A?q=\t", "含有控制字符 0x09"},
      {P + "A%2", "路径中有无效的 % 转义"},
      {P + "A%zz", "路径中有无效的 % 转义"},
      {P + "A%", "路径中有无效的 % 转义"},
      {P + "A#%x1", "片段中有无效的 % 转义"},
      {"steamcommunity.com/market/listings/730/A", "不是绝对网址"},
      {"mailto:someone", "不是绝对网址"},
      {"", "不是绝对网址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = stripQueryString(c.url);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, c.want);
  }
}

TEST(QueryUnescape, DecodesEscapesAndPlus) {
  EXPECT_EQ(queryUnescape("%4a%4A+a%20b"), "JJ a b");
  EXPECT_EQ(queryUnescape(""), "");
  EXPECT_EQ(queryUnescape("%E2%84%A2"), "™");
  for (const char* bad : {"%", "%4", "a%g0", "%%41"}) {
    EXPECT_EQ(queryUnescape(bad), std::nullopt) << bad;
  }
}

TEST(NameFromListingUrl, Table) {
  const UrlCase cases[] = {
      {P + "Case%20Key%20%281%29?l=english", "Case Key (1)"},
      {P + "StatTrak%E2%84%A2%20AK-47%20%7C%20Redline%20%28Field-Tested%29",
       "StatTrak™ AK-47 | Redline (Field-Tested)"},
      {P + "A?", "A?"},
      {P + "A?x#f%20g", "A#f g"},
      {P + "A#", "A"},
      // "+" is a space, %2B a plus, unless the path is escaped anew
      {P + "A+B", "A B"},
      {P + "A%2BB", "A+B"},
      {P + "A%2BB%20C", "A+B C"},
      {P + "A%2BB C", "A B C"},
      {P + "A #%2B", "A #+"},
      {P + "A#%2B c", "A#  c"},
      // decoded once
      {P + "%2541", "%41"},
      // every occurrence of the prefix goes
      {P, ""},
      {P + "?l=english", ""},
      {P + P + "X", "X"},
      {P + "X/" + P + "Y", "X/Y"},
      {P + "红线", "红线"},
      // a slash after the name, as a copied link may have, is not part of it; an escaped one is
      {P + "Fracture%20Case/", "Fracture Case"},
      {P + "Fracture%20Case//?l=english", "Fracture Case"},
      {P + "A%2F", "A/"},
      {P + "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto got = nameFromListingUrl(c.url);
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_FALSE(nameFromListingUrl(P + "A\nB").ok());
  EXPECT_FALSE(nameFromListingUrl(P + "A%zz").ok());
}

}  // namespace
}  // namespace orders
