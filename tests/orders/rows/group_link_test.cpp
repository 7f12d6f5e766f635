#include "orders/rows/group_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GroupLink, TellsGroupIds) {
  for (const char* id : {"G1802202E3004", "G1E2", "G00E0"}) {
    EXPECT_TRUE(orders::isGroupId(id)) << id;
  }
  for (const char* id : {"", "G", "GE", "G1E", "GE1", "g1e2", "G1e2", "G1E2x", "G1.0E2",
                         "AK-47 | Redline (Field-Tested)", "G1802202E3004 ", "G-1E2"}) {
    EXPECT_FALSE(orders::isGroupId(id)) << id;
  }
}

TEST(GroupLink, ReadsLinksAndFilters) {
  struct Case {
    std::string text;
    std::string pageUrl;
    std::vector<orders::GroupFilter> filters;
  };
  const std::string page = "https://steamcommunity.com/market/listings/730/G1802202E3004";
  const std::vector<Case> cases = {
      {" " + page + " ", page, {}},
      {"HTTP://SteamCommunity.com/market/listings/730/G1802202E3004#top", page, {}},
      {page + "?category_730_Exterior=tag_WearCategory2&category_730_Quality=tag_normal",
       page + "?category_730_Exterior=tag_WearCategory2&category_730_Quality=tag_normal",
       {{"Exterior", {"WearCategory2"}}, {"Quality", {"normal"}}}},
      {page + "?category_730_Exterior%5B%5D=tag_WearCategory2&category_730_Quality[]=TAG_normal"
              "&category_730_Quality%5b%5d=tag_strange&l=english&category_570_Hero=tag_x"
              "&category_730_Type=&category_730_=tag_y&category_730_Broken=%zz",
       page + "?category_730_Exterior%5B%5D=tag_WearCategory2&category_730_Quality[]=TAG_normal"
              "&category_730_Quality%5b%5d=tag_strange&l=english&category_570_Hero=tag_x"
              "&category_730_Type=&category_730_=tag_y&category_730_Broken=%zz",
       {{"Exterior", {"WearCategory2"}}, {"Quality", {"normal", "strange"}}}},
      // A value without the prefix is taken as it is.
      {page + "?category_730_Exterior=WearCategory0",
       page + "?category_730_Exterior=WearCategory0",
       {{"Exterior", {"WearCategory0"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto link = orders::readGroupLink(c.text);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->appid, "730");
    EXPECT_EQ(link->groupId, "G1802202E3004");
    EXPECT_EQ(link->pageUrl, c.pageUrl);
    ASSERT_EQ(link->filters.size(), c.filters.size());
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(link->filters[i].category, c.filters[i].category);
      EXPECT_EQ(link->filters[i].values, c.filters[i].values);
    }
  }
  for (const char* text : {
           "G1802202E3004",
           "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20(Field-Tested)",
           "https://steamcommunity.com/market/listings/730/G1802202E3004/",
           "https://example.com/market/listings/730/G1802202E3004",
           "https://steamcommunity.com/market/search?q=G1E2",
           "https://steamcommunity.com/market/listings/x/G1E2",
           "ftp://steamcommunity.com/market/listings/730/G1E2",
       }) {
    EXPECT_FALSE(orders::readGroupLink(text).has_value()) << text;
  }
}

market::ListingVariant variant(std::string name, std::vector<std::string> tags,
                               std::string appid = "730") {
  return market::ListingVariant{std::move(appid), std::move(name), "1802202", std::move(tags)};
}

TEST(GroupLink, ChoosesTheVariant) {
  const std::string base = "https://steamcommunity.com/market/listings/730/G1802202E3004";
  market::ListingPage redline;
  redline.variants = {
      variant("AK-47 | Redline (Field-Tested)", {"WearCategory2", "normal", "Rifle"}),
      variant("StatTrak™ AK-47 | Redline (Field-Tested)", {"WearCategory2", "strange"}),
      variant("AK-47 | Redline (Minimal Wear)", {"WearCategory1", "normal"}),
      variant("AK-47 | Redline (Dota)", {"WearCategory3", "normal"}, "570"),
  };
  redline.shownName = "AK-47 | Redline (Minimal Wear)";
  redline.shownAppid = "730";
  market::ListingPage unshown = redline;
  unshown.shownName.clear();
  market::ListingPage shownElsewhere = redline;
  shownElsewhere.shownAppid = "570";

  struct Case {
    const char* what;
    std::string query;
    const market::ListingPage* page;
    std::string chosen;  // "" when refused
    std::string refusal{};
  };
  const std::string advice = "。请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";
  const std::vector<Case> cases = {
      {"both filters, one variant",
       "?category_730_Exterior=tag_WearCategory2&category_730_Quality=tag_normal", &redline,
       "AK-47 | Redline (Field-Tested)"},
      {"letter case ignored",
       "?category_730_Exterior[]=TAG_wearcategory2&category_730_Quality[]=tag_STRANGE", &redline,
       "StatTrak™ AK-47 | Redline (Field-Tested)"},
      {"one filter, one variant", "?category_730_Exterior=tag_WearCategory1", &redline,
       "AK-47 | Redline (Minimal Wear)"},
      {"several, one of them shown", "?category_730_Quality=tag_normal", &redline,
       "AK-47 | Redline (Minimal Wear)"},
      {"several values of one key",
       "?category_730_Quality%5B%5D=tag_strange&category_730_Quality%5B%5D=tag_normal&category_730_"
       "Exterior=tag_WearCategory2",
       &redline, "",
       "链接的筛选符合多个物品，无法确定是哪一个；候选: AK-47 | Redline (Field-Tested)、StatTrak™ "
       "AK-47 | Redline (Field-Tested)"},
      {"several, none shown", "?category_730_Exterior=tag_WearCategory2", &redline, "",
       "链接的筛选符合多个物品，无法确定是哪一个；候选: AK-47 | Redline (Field-Tested)、StatTrak™ "
       "AK-47 | Redline (Field-Tested)"},
      {"several, shown one of another app", "?category_730_Quality=tag_normal", &shownElsewhere, "",
       "链接的筛选符合多个物品，无法确定是哪一个；候选: AK-47 | Redline (Field-Tested)、AK-47 | "
       "Redline (Minimal Wear)"},
      {"a key not met", "?category_730_Exterior=tag_WearCategory1&category_730_Quality=tag_strange",
       &redline, "",
       "链接的磨损和品质筛选没有对应的物品；候选: AK-47 | Redline (Field-Tested)、StatTrak™ AK-47 "
       "| Redline (Field-Tested)、AK-47 | Redline (Minimal Wear)"},
      {"a variant of another app is no candidate", "?category_730_Exterior=tag_WearCategory3",
       &redline, "",
       "链接的磨损和品质筛选没有对应的物品；候选: AK-47 | Redline (Field-Tested)、StatTrak™ AK-47 "
       "| Redline (Field-Tested)、AK-47 | Redline (Minimal Wear)"},
      {"no filters: the shown one", "", &redline, "AK-47 | Redline (Minimal Wear)"},
      {"other keys are no filters", "?l=english&category_570_Quality=tag_strange", &redline,
       "AK-47 | Redline (Minimal Wear)"},
      {"no filters, none shown", "", &unshown, "",
       "链接指向一组物品（不同磨损或品质），页面没有指明是哪一个；候选: AK-47 | Redline "
       "(Field-Tested)、StatTrak™ AK-47 | Redline (Field-Tested)、AK-47 | Redline (Minimal Wear)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto link = orders::readGroupLink(base + c.query);
    ASSERT_TRUE(link.has_value());
    auto chosen = orders::chooseVariant(*link, *c.page);
    if (c.chosen.empty()) {
      ASSERT_FALSE(chosen.ok()) << *chosen;
      EXPECT_EQ(chosen.error().text, c.refusal + advice);
    } else {
      ASSERT_TRUE(chosen.ok()) << chosen.error().text;
      EXPECT_EQ(*chosen, c.chosen);
    }
  }

  // An empty page, and a long list of candidates, counted after the first twelve.
  auto link = orders::readGroupLink(base);
  auto none = orders::chooseVariant(*link, market::ListingPage{});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text, "链接指向一组物品（不同磨损或品质），页面没有指明是哪一个" + advice);
  market::ListingPage many;
  for (int i = 0; i < 20; ++i) {
    many.variants.push_back(variant("Item " + std::to_string(i), {"normal"}));
  }
  auto crowd = orders::chooseVariant(*link, many);
  ASSERT_FALSE(crowd.ok());
  EXPECT_NE(crowd.error().text.find("、Item 11 等 20 个。"), std::string::npos)
      << crowd.error().text;
  EXPECT_EQ(crowd.error().text.find("Item 12"), std::string::npos);
}

}  // namespace
