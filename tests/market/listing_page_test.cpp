#include "market/listing_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `text` as a JSON string literal.
std::string jsonString(const std::string& text) {
  // Only quotes and backslashes are escaped, which is enough because the texts passed in hold no
  // control characters. Calls can nest: a quote is \" after one pass and \\\" after two, as in the
  // page that hands queryData as text to JSON.parse.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::string description(const std::string& name, const std::vector<std::string>& tags) {
  std::string tagList;
  for (const std::string& tag : tags) {
    tagList += (tagList.empty() ? "" : ",") + std::string(R"({"category":"X","internal_name":")") +
               tag + R"(","localized_tag_name":"x"})";
  }
  return R"({"queryKey":["market","description",730,)" + jsonString(name) +
         R"(],"state":{"data":{"appid":730,"market_hash_name":)" + jsonString(name) +
         R"(,"market_bucket_group_id":"1802202","tags":[)" + tagList + "]}}}";
}

// The first query's data holds "]}" inside a string, so a reader that counted brackets without
// regard to strings would end it too early. The last literal needs the delimiter j because the
// name followed by its quote contains )", which would close a plain raw literal.
const std::string queryData =
    R"({"queries":[{"queryKey":["market","listings"],"state":{"data":[1,2,{"x":"]}"}]}},)" +
    description("AK-47 | Redline (Field-Tested)", {"WearCategory2", "normal"}) + "," +
    description("StatTrak™ AK-47 | Redline (Field-Tested)", {"WearCategory2", "strange"}) + "," +
    R"j({"queryKey":["market","orderbook",730,"AK-47 | Redline (Field-Tested)"],"state":{}}]})j";

void expectRedline(const market::ListingPage& page) {
  // A failure here leaves only this helper, not the calling test, and keeps the indexing below
  // within the vector.
  ASSERT_EQ(page.variants.size(), 2u);
  EXPECT_EQ(page.variants[0].hashName, "AK-47 | Redline (Field-Tested)");
  EXPECT_EQ(page.variants[0].appid, "730");
  EXPECT_EQ(page.variants[0].groupId, "1802202");
  EXPECT_EQ(page.variants[0].tags, (std::vector<std::string>{"WearCategory2", "normal"}));
  EXPECT_EQ(page.variants[1].hashName, "StatTrak™ AK-47 | Redline (Field-Tested)");
  EXPECT_EQ(page.variants[1].tags, (std::vector<std::string>{"WearCategory2", "strange"}));
  EXPECT_EQ(page.shownName, "AK-47 | Redline (Field-Tested)");
  EXPECT_EQ(page.shownAppid, "730");
}

TEST(ReadListingPage, ReadsEveryEmbeddingOfTheData) {
  const std::string context = R"({"locale":"en","queryData":)" + jsonString(queryData) + "}";
  const std::string contextObject = R"({"queryData":)" + queryData + R"(,"after":[]})";
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"script, queryData as text",
       R"(<html><head><script id="valve-ssr-data" type="application/json">{"renderContext":)" +
           context + "}</script></head></html>"},
      {"script, queryData as object",
       R"(<script type="application/json" id="valve-ssr-data"> {"other":{"a":"}"},)"
       R"("renderContext": )" +
           contextObject + " }</script>"},
      {"JSON.parse, queryData as text",
       "<script>window.SSR = {};window.SSR.renderContext=JSON.parse(" + jsonString(context) +
           ");</script>"},
      {"JSON.parse with blanks, queryData as object",
       "<script>window.SSR.renderContext = JSON.parse( " + jsonString(contextObject) +
           " )</script>"},
  };
  for (const auto& [what, html] : pages) {
    SCOPED_TRACE(what);
    auto page = market::readListingPage(html);
    ASSERT_TRUE(page.ok()) << page.error().text;
    expectRedline(*page);
  }
}

TEST(ReadListingPage, TakesWhatItCanOfOddEntries) {
  const std::string data =
      R"({"queries":[)"
      // no state: the key's name; a number as group id; tags without names passed over
      R"({"queryKey":["market","description","730","Key Name"]},)"
      R"({"queryKey":["market","description",730,"B"],"state":{"data":{"market_bucket_group_id":)"
      R"(17,"tags":[{"internal_name":"normal"},{"category":"Q"},"x",{"internal_name":7}]}}},)"
      // the same name twice: the first one counts
      R"({"queryKey":["market","description",730,"B"],"state":{"data":{"tags":[]}}},)"
      // keys that are not the market's
      R"({"queryKey":["other","description",730,"C"]},{"queryKey":["market","description",730]},)"
      R"({"queryKey":"market"},{"state":{}},)"
      R"({"queryKey":["market","orderbook",570,"Shown"]},)"
      R"({"queryKey":["market","orderbook",730,"Later"]}]})";
  auto page = market::readListingPage(
      R"(<script id="valve-ssr-data">{"renderContext":{"queryData":)" + data + "}}</script>");
  ASSERT_TRUE(page.ok()) << page.error().text;
  // Nine queries give two variants, in the order of the data. The second B, the foreign key, the
  // key without a name, the key that is a string and the entry without a key add nothing.
  ASSERT_EQ(page->variants.size(), 2u);
  EXPECT_EQ(page->variants[0].hashName, "Key Name");
  EXPECT_TRUE(page->variants[0].tags.empty());
  EXPECT_EQ(page->variants[1].hashName, "B");
  EXPECT_EQ(page->variants[1].groupId, "17");
  EXPECT_EQ(page->variants[1].tags, (std::vector<std::string>{"normal"}));
  // The first orderbook query wins, so the later one for 730 changes neither field.
  EXPECT_EQ(page->shownName, "Shown");
  EXPECT_EQ(page->shownAppid, "570");
}

// Objects with a "_t" member (typed arrays, sets, maps, as the site's parser revives them) read
// as the values they stand for where a field is needed, and never break the read.
TEST(ReadListingPage, ReadsTypedObjectsAsTheirValues) {
  const std::string data =
      R"({"_t":"map","v":[["other",{"_t":"u8","v":[1,2,3]}],["queries",{"_t":"set","v":[)"
      // a map for the data, a set for the tags, a typed value beside them
      R"({"queryKey":["market","description",730,"A"],"state":{"data":{"_t":"map","v":[)"
      R"(["icon",{"_t":"u8","v":[9]}],["market_hash_name","A"],)"
      R"(["market_bucket_group_id",{"_t":"bigint","v":"1802202"}],)"
      R"(["tags",{"_t":"set","v":[{"internal_name":{"_t":"str","v":"WearCategoryNA"}},)"
      R"({"_t":"map","v":[["internal_name","unusual"]]}]}]]}}},)"
      // typed objects without a value, and one inside the key: passed over
      R"({"queryKey":["market","description",730,"B"],"state":{"_t":"x"}},)"
      R"({"queryKey":["market","description",730,{"_t":"s","v":"C"}],"state":{}},)"
      R"({"queryKey":{"_t":"arr","v":["market","description",730,"D"]},)"
      R"("state":{"data":{"market_hash_name":"D","tags":{"_t":"set"}}}},)"
      R"({"_t":"u8","v":[1]},)"
      R"({"queryKey":["market","orderbook",730,"A"],"state":{"data":{"_t":"m"}}}]}]]})";
  auto page = market::readListingPage(
      R"(<script id="valve-ssr-data">{"renderContext":{"queryData":)" + data + "}}</script>");
  ASSERT_TRUE(page.ok()) << page.error().text;
  ASSERT_EQ(page->variants.size(), 3u);
  EXPECT_EQ(page->variants[0].hashName, "A");
  EXPECT_EQ(page->variants[0].keyName, "A");
  EXPECT_EQ(page->variants[0].dataName, "A");
  EXPECT_EQ(page->variants[0].groupId, "1802202");
  EXPECT_EQ(page->variants[0].tags, (std::vector<std::string>{"WearCategoryNA", "unusual"}));
  EXPECT_EQ(page->variants[1].hashName, "B");
  EXPECT_EQ(page->variants[1].dataName, "");
  EXPECT_EQ(page->variants[2].hashName, "D");
  EXPECT_TRUE(page->variants[2].tags.empty());
  EXPECT_EQ(page->shownName, "A");
}

// The data's name and the key's are both kept, so that a page whose entry names another item
// than its key can be told.
TEST(ReadListingPage, KeepsTheKeysNameAndTheDatas) {
  const std::string data =
      R"({"queries":[{"queryKey":["market","description",730,"Key"],)"
      R"("state":{"data":{"market_hash_name":"Other","market_bucket_group_id":"5"}}}]})";
  auto page = market::readListingPage(
      R"(<script id="valve-ssr-data">{"renderContext":{"queryData":)" + data + "}}</script>");
  ASSERT_TRUE(page.ok()) << page.error().text;
  ASSERT_EQ(page->variants.size(), 1u);
  EXPECT_EQ(page->variants[0].hashName, "Other");
  EXPECT_EQ(page->variants[0].keyName, "Key");
  EXPECT_EQ(page->variants[0].dataName, "Other");
}

TEST(ReadListingPage, RefusesPagesWithoutData) {
  // The data is missing at different depths: no script, no queryData, no queries, queries that are
  // no array, or text that is cut off or in single quotes. All share one error, which does not
  // tell these cases apart.
  for (const std::string& html : {
           std::string(""),
           std::string("<html><body>Sign in</body></html>"),
           std::string(R"(<script id="valve-ssr-data">{"renderContext":{"user":1}}</script>)"),
           std::string(R"(<script id="valve-ssr-data">{"renderContext":{"queryData":"{}"}})"),
           std::string(
               R"(<script id="valve-ssr-data">{"renderContext":{"queryData":{"queries":{}}}})"),
           std::string(R"(window.SSR.renderContext=JSON.parse("{\"queryData\":)"),
           std::string(R"(window.SSR.renderContext=JSON.parse('{}'))"),
           std::string(R"(<script id="valve-ssr-data">{"renderContext":{"queryData":{"queries":[)"),
       }) {
    auto page = market::readListingPage(html);
    ASSERT_FALSE(page.ok()) << html;
    EXPECT_EQ(page.error().kind, util::ErrorKind::malformed);
    EXPECT_EQ(page.error().text, "商品页面中没有找到物品数据");
  }
  // Queries without any description: read, with no variants.
  auto empty = market::readListingPage(
      R"(<script id="valve-ssr-data">{"renderContext":{"queryData":{"queries":[]}}}</script>)");
  // An empty but closed array succeeds, unlike the last page above, which ends at the opening
  // bracket.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->variants.empty());
  EXPECT_TRUE(empty->shownName.empty());
}

TEST(ReadListingPage, StopsAtItsBounds) {
  std::string data = R"({"queries":[)";
  // The names must differ, since a repeated name counts once and would not bring the list to its
  // limit.
  for (std::size_t i = 0; i < market::maxListingVariants + 10; ++i) {
    std::vector<std::string> tags(market::maxVariantTags + 5, "t");
    data += description("Item " + std::to_string(i), tags) + ",";
  }
  // A query key too long to be read is passed over; so is a huge name.
  data += R"({"queryKey":["market","orderbook",730,")" + std::string(5000, 'n') + R"("]}]})";
  auto page = market::readListingPage(
      R"(<script id="valve-ssr-data">{"renderContext":{"queryData":)" + data + "}}</script>");
  // Going past a limit is no error: the ten extra variants and the five extra tags of a variant
  // are dropped, and the overlong orderbook key leaves the shown name empty.
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->variants.size(), market::maxListingVariants);
  EXPECT_EQ(page->variants.back().tags.size(), market::maxVariantTags);
  EXPECT_TRUE(page->shownName.empty());
}

}  // namespace
