/*
 * Takes a pasted market link to one item of a group in two steps. readGroupLink turns the text
 * into a page address, filters, perhaps a variant name from the path, and perhaps a refusal;
 * chooseVariant then sets that link against a listing page and gives a market name or an error.
 * The pages are built in memory, mostly from entries made by the variant helper. Error texts are
 * compared whole except for the long candidate list, so the wording and the order of candidates
 * are pinned down too.
 */
#include "orders/rows/group_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An id passes when the whole text is a capital G, digits, a capital E and digits again; leading
// zeros are fine, as in G00E0.
TEST(GroupLink, TellsGroupIds) {
  for (const char* id : {"G1802202E3004", "G1E2", "G00E0"}) {
    EXPECT_TRUE(orders::isGroupId(id)) << id;
  }
  // Near misses: a digit run missing on one side (GE1, G1E), small letters (G1e2), and text after
  // the end. The id with a trailing space fails because this check trims nothing; readGroupLink
  // trims the pasted text itself.
  for (const char* id : {"", "G", "GE", "G1E", "GE1", "g1e2", "G1e2", "G1E2x", "G1.0E2",
                         "AK-47 | Redline (Field-Tested)", "G1802202E3004 ", "G-1E2"}) {
    EXPECT_FALSE(orders::isGroupId(id)) << id;
  }
}

// The link reader over both filter forms: old (category_730_Exterior=tag_…) and new
// (category_Exterior=…), with or without "[]", keys repeated or in any order, the variant in the
// path, and full-width forms read as ASCII.
TEST(GroupLink, ReadsLinksAndFiltersInBothForms) {
  struct Case {
    std::string text;
    // The address expected back: the link with its query as pasted, but trimmed, scheme and host
    // in small letters, the fragment gone and full-width characters turned to ASCII. Escapes such
    // as %5B stay as written.
    std::string pageUrl;
    std::vector<orders::GroupFilter> filters;
    std::string variantName{};
  };
  const std::string page = "https://steamcommunity.com/market/listings/730/G1802202E3004";
  const std::vector<orders::GroupFilter> ftNormal = {{"Exterior", {"WearCategory2"}},
                                                     {"Quality", {"normal"}}};
  // Filters stand in the order their keys are first met, path before query, and repeated keys
  // gather their values under one filter. Duplicates fall away: unusual, unusual_strange, unusual
  // gives two values. Letter case and the tag_ prefix are evened out, so TAG_normal comes back as
  // normal and wearcategory2 as WearCategory2.
  const std::vector<Case> cases = {
      {" " + page + " ", page, {}},
      {"HTTP://SteamCommunity.com/market/listings/730/G1802202E3004#top", page, {}},
      {page + "/", page + "/", {}},
      // The old form.
      {page + "?category_730_Exterior=tag_WearCategory2&category_730_Quality=tag_normal",
       page + "?category_730_Exterior=tag_WearCategory2&category_730_Quality=tag_normal", ftNormal},
      {page + "?category_730_Exterior%5B%5D=tag_WearCategory2&category_730_Quality[]=TAG_normal"
              "&category_730_Quality%5b%5d=tag_strange&l=english",
       page + "?category_730_Exterior%5B%5D=tag_WearCategory2&category_730_Quality[]=TAG_normal"
              "&category_730_Quality%5b%5d=tag_strange&l=english",
       {{"Exterior", {"WearCategory2"}}, {"Quality", {"normal", "strange"}}}},
      {page + "?category_730_Exterior=WearCategory0",
       page + "?category_730_Exterior=WearCategory0",
       {{"Exterior", {"WearCategory0"}}}},
      // The new form, in any order, with "[]", keys repeated, and mixed with the old.
      {page + "?category_Exterior=WearCategory2&category_Quality=normal",
       page + "?category_Exterior=WearCategory2&category_Quality=normal", ftNormal},
      {page + "?category_Quality%5B%5D=normal&category_Exterior%5B%5D=wearcategory2",
       page + "?category_Quality%5B%5D=normal&category_Exterior%5B%5D=wearcategory2",
       {{"Quality", {"normal"}}, {"Exterior", {"WearCategory2"}}}},
      {page + "?category_Quality[]=unusual&category_Quality[]=unusual_strange&category_Quality[]="
              "unusual",
       page + "?category_Quality[]=unusual&category_Quality[]=unusual_strange&category_Quality[]="
              "unusual",
       {{"Quality", {"unusual", "unusual_strange"}}}},
      {page + "?category_Exterior=WearCategoryNA&category_730_Quality=tag_tournament&",
       page + "?category_Exterior=WearCategoryNA&category_730_Quality=tag_tournament&",
       {{"Exterior", {"WearCategoryNA"}}, {"Quality", {"tournament"}}}},
      // The variant in the path: a tag, or a market hash name.
      {page + "/WearCategory2?category_Quality=strange",
       page + "/WearCategory2?category_Quality=strange",
       {{"Exterior", {"WearCategory2"}}, {"Quality", {"strange"}}}},
      {page + "/tag_strange/WearCategory1",
       page + "/tag_strange/WearCategory1",
       {{"Quality", {"strange"}}, {"Exterior", {"WearCategory1"}}}},
      {page + "/AK-47%20%7C%20Redline%20(Field-Tested)",
       page + "/AK-47%20%7C%20Redline%20(Field-Tested)",
       {},
       "AK-47 | Redline (Field-Tested)"},
      // Full-width forms: scheme, host, punctuation and letters.
      {"https\xEF\xBC\x9A//steamcommunity.com/market/listings/730/G1802202E3004", page, {}},
      {"\xEF\xBD\x88\xEF\xBD\x94\xEF\xBD\x94\xEF\xBD\x90\xEF\xBD\x93://"
       "steamcommunity\xEF\xBC\x8E\xEF\xBD\x83om/market/listings/730/G1802202E3004",
       page,
       {}},
      {page + "\xEF\xBC\x9F" +
           "category_730_Exterior[]=tag_WearCategory2\xEF\xBC\x86"
           "category_730_Quality[]=tag_normal",
       page + "?category_730_Exterior[]=tag_WearCategory2&category_730_Quality[]=tag_normal",
       ftNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto link = orders::readGroupLink(c.text);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->appid, "730");
    EXPECT_EQ(link->groupId, "G1802202E3004");
    EXPECT_EQ(link->pageUrl, c.pageUrl);
    // Having a value does not yet make a link usable: one with an unreadable filter has a value
    // too and carries its reason in refusal.
    EXPECT_EQ(link->refusal, "");
    EXPECT_EQ(link->variantName, c.variantName);
    // An ASSERT because the loop below indexes link->filters by the expected count; with fewer
    // filters it would read past the end.
    ASSERT_EQ(link->filters.size(), c.filters.size());
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(link->filters[i].category, c.filters[i].category);
      EXPECT_EQ(link->filters[i].values, c.filters[i].values);
    }
  }
  // A text that is no group link gives an empty optional, not a refusal, which keeps the two cases
  // apart for the caller. A listing addressed by item name belongs here, as does an appid that is
  // no number. The last text starts with a full-width f and folds to ftp, still a wrong scheme.
  for (const char* text : {
           "G1802202E3004",
           "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20(Field-Tested)",
           "https://example.com/market/listings/730/G1802202E3004",
           "https://steamcommunity.com/market/search?q=G1E2",
           "https://steamcommunity.com/market/listings/x/G1E2",
           "ftp://steamcommunity.com/market/listings/730/G1E2",
           "\xEF\xBD\x86tp://steamcommunity.com/market/listings/730/G1E2",
       }) {
    EXPECT_FALSE(orders::readGroupLink(text).has_value()) << text;
  }
}

// A filter is never ignored: a category_ key or value the reader does not know refuses the link;
// a phase or another property of single listings refuses it as a buy order cannot choose one.
TEST(GroupLink, RefusesFiltersItCannotRead) {
  const std::string page = "https://steamcommunity.com/market/listings/730/G1802202E3004";
  // The offending part goes between head and tail as it stands in the link, undecoded:
  // Factory%20New keeps its escape, and %zz, which cannot be decoded, is still shown.
  const std::string unknownHead = "链接中有本程序无法识别的筛选 ";
  const std::string unknownTail =
      "，为免买错没有下单。请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";
  // Complete by itself, with no part of the link quoted. A phase is also recognised without the
  // category_ prefix, as in filter=Phase%202 or paintseed=661, and as a path segment.
  const std::string phase = "求购无法指定相位（Doppler 等），请填写物品名";
  struct Case {
    std::string tail;
    std::string refusal;
  };
  // Just the unreadable part is named: with Quality=normal and then Quality=genuine it is the
  // second. The app in an old-form key counts too, so category_570_Quality is refused although
  // Quality is a known category. In the path, the third segment is the one refused.
  const std::vector<Case> cases = {
      {"?category_730_Type=tag_CSGO_Type_Rifle",
       unknownHead + "category_730_Type=tag_CSGO_Type_Rifle" + unknownTail},
      {"?category_Weapon=weapon_ak47", unknownHead + "category_Weapon=weapon_ak47" + unknownTail},
      {"?category_570_Quality=tag_strange",
       unknownHead + "category_570_Quality=tag_strange" + unknownTail},
      {"?category_Exterior=WearCategory5",
       unknownHead + "category_Exterior=WearCategory5" + unknownTail},
      {"?category_730_Exterior=", unknownHead + "category_730_Exterior=" + unknownTail},
      {"?category_730_=tag_y", unknownHead + "category_730_=tag_y" + unknownTail},
      {"?category_730_Exterior=%zz", unknownHead + "category_730_Exterior=%zz" + unknownTail},
      {"?category_Quality=normal&category_Quality=genuine",
       unknownHead + "category_Quality=genuine" + unknownTail},
      {"?category_Quality=normal&category_Exterior=WearCategory2&category_Rarity=Rarity_Mythical",
       unknownHead + "category_Rarity=Rarity_Mythical" + unknownTail},
      {"/WearCategory2/Minimal%20Wear/Factory%20New", unknownHead + "Factory%20New" + unknownTail},
      {"?category_730_Phase=tag_phase2", phase},
      {"?category_Phase%5B%5D=Phase2", phase},
      {"?category_Exterior=WearCategory0&category_Finish=Ruby", phase},
      {"?category_PaintSeed=661", phase},
      {"?filter=Phase%202", phase},
      {"?paintseed=661", phase},
      {"/Phase2", phase},
      // A phase outweighs an unknown filter: the trader learns what to do about both.
      {"?category_Type=x&category_Phase=Phase1", phase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    auto link = orders::readGroupLink(page + c.tail);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->refusal, c.refusal);
  }
}

// Builds an entry that agrees with itself: one name fills three fields, among them keyName and
// dataName, and 1802202 is the number between G and E in the links below. name is copied, not
// moved, because it is needed three times.
market::ListingVariant variant(std::string name, std::vector<std::string> tags,
                               std::string appid = "730") {
  return market::ListingVariant{std::move(appid), name, "1802202", std::move(tags), name, name};
}

TEST(GroupLink, ChoosesTheVariant) {
  const std::string base = "https://steamcommunity.com/market/listings/730/G1802202E3004";
  market::ListingPage redline;
  // Two entries share WearCategory2 and two of app 730 share normal, so one filter can be
  // ambiguous where both together point to one item. WearCategory3 is found on the 570 entry
  // alone.
  redline.variants = {
      variant("AK-47 | Redline (Field-Tested)", {"WearCategory2", "normal", "Rifle"}),
      variant("StatTrak™ AK-47 | Redline (Field-Tested)", {"WearCategory2", "strange"}),
      variant("AK-47 | Redline (Minimal Wear)", {"WearCategory1", "normal"}),
      variant("AK-47 | Redline (Dota)", {"WearCategory3", "normal"}, "570"),
  };
  // The shown item settles a tie if it is itself a match. Quality=normal matches Field-Tested and
  // Minimal Wear, so Minimal Wear is chosen; WearCategory2 does not match it, so that link is
  // refused.
  redline.shownName = "AK-47 | Redline (Minimal Wear)";
  redline.shownAppid = "730";
  market::ListingPage unshown = redline;
  unshown.shownName.clear();
  // The shown name still equals that of a 730 entry, but under another app it must not settle a
  // tie.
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
  // Values of one key are alternatives, while different keys must all be met: strange or normal,
  // with WearCategory2, leaves two items. When several match, the message lists those; when none
  // does, it lists the page's entries of the link's app, in page order. A name in the path needs
  // no shown item, but must be on the page and meet the filters.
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
      {"other keys are no filters", "?l=english", &redline, "AK-47 | Redline (Minimal Wear)"},
      {"the new form", "?category_Exterior=WearCategory2&category_Quality=strange", &redline,
       "StatTrak™ AK-47 | Redline (Field-Tested)"},
      {"the variant in the path", "/AK-47%20%7C%20Redline%20(Minimal%20Wear)", &unshown,
       "AK-47 | Redline (Minimal Wear)"},
      {"a tag in the path", "/WearCategory2?category_Quality=normal", &unshown,
       "AK-47 | Redline (Field-Tested)"},
      {"the path's variant not on the page", "/AK-47%20%7C%20Redline%20(Battle-Scarred)", &redline,
       "",
       "链接路径中的物品 AK-47 | Redline (Battle-Scarred) 不在页面的物品组中；候选: AK-47 | "
       "Redline (Field-Tested)、StatTrak™ AK-47 | Redline (Field-Tested)、AK-47 | Redline "
       "(Minimal Wear)"},
      {"the path's variant against the filters",
       "/AK-47%20%7C%20Redline%20(Minimal%20Wear)?category_Quality=strange", &redline, "",
       "链接路径中的物品 AK-47 | Redline (Minimal Wear) 不符合链接的磨损和品质筛选"},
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
      // *chosen is streamed when this ASSERT fails, which is when a name exists; the other branch
      // streams error() in the opposite case.
      ASSERT_FALSE(chosen.ok()) << *chosen;
      EXPECT_EQ(chosen.error().text, c.refusal + advice);
    } else {
      ASSERT_TRUE(chosen.ok()) << chosen.error().text;
      EXPECT_EQ(*chosen, c.chosen);
    }
  }

  // An empty page, and a long list of candidates, counted after the first twelve.
  auto link = orders::readGroupLink(base);
  // link needs no check here, as the table has already read this same address with an empty query.
  // An empty page has no candidates, so the advice follows the reason directly, without the 候选
  // part.
  auto none = orders::chooseVariant(*link, market::ListingPage{});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text, "链接指向一组物品（不同磨损或品质），页面没有指明是哪一个" + advice);
  market::ListingPage many;
  for (int i = 0; i < 20; ++i) {
    many.variants.push_back(variant("Item " + std::to_string(i), {"normal"}));
  }
  auto crowd = orders::chooseVariant(*link, many);
  ASSERT_FALSE(crowd.ok());
  // Item 0 to Item 11 are the twelve names written out; 20 counts all candidates, not those left
  // over. The full stop is where the advice begins.
  EXPECT_NE(crowd.error().text.find("、Item 11 等 20 个。"), std::string::npos)
      << crowd.error().text;
  EXPECT_EQ(crowd.error().text.find("Item 12"), std::string::npos);
}

}  // namespace

namespace {

// Pages whose data disagree with the group: an item of another group, or an entry whose data
// names another item than its key, is never chosen; the row is refused.
TEST(GroupLink, RefusesPagesThatDisagreeWithTheGroup) {
  const std::string base = "https://steamcommunity.com/market/listings/730/G1802202E3004";
  const std::string ft = "AK-47 | Redline (Field-Tested)";
  const std::string mw = "AK-47 | Redline (Minimal Wear)";
  const auto page = [&](std::vector<market::ListingVariant> variants, std::string shown) {
    market::ListingPage p;
    p.variants = std::move(variants);
    p.shownName = std::move(shown);
    p.shownAppid = "730";
    return p;
  };
  // The entries below each depart from a good one in a single field, so a refusal can be put down
  // to that field. Here it is the group.
  market::ListingVariant otherGroup = variant(ft, {"WearCategory2", "normal"});
  otherGroup.groupId = "999";
  // A missing group id counts as a disagreement, not as something unknown to be let through.
  market::ListingVariant noGroup = variant(ft, {"WearCategory2", "normal"});
  noGroup.groupId = "";
  market::ListingVariant renamed = variant(ft, {"WearCategory2", "normal"});
  renamed.keyName = "AK-47 | Redline (Well-Worn)";
  market::ListingVariant unnamed = variant(ft, {"WearCategory2", "normal"});
  unnamed.dataName = "";
  // The one departure that is accepted: the id may be the bare number or written whole, as in the
  // link.
  market::ListingVariant wholeId = variant(ft, {"WearCategory2", "normal"});
  wholeId.groupId = "G1802202E3004";
  // The name of the disagreeing item goes between head and tail. For renamed it is ft, not the
  // name in its key; for a shown item without an entry it is the shown name.
  const std::string foreignHead = "链接 G1802202E3004 的商品页面数据与该物品组不符（";
  const std::string foreignTail =
      "），为免买错没有下单。请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";
  struct Case {
    const char* what;
    std::string tail;
    market::ListingPage page;
    std::string chosen;  // "" when refused
    std::string refusal{};
  };
  // An entry is judged once it comes into play: by meeting the filters, by being shown, or by
  // being named in the path. A foreign entry that meets the filters refuses the link even beside a
  // good one, but with WearCategory1 the foreign ft entry is filtered out and mw is chosen.
  const std::vector<Case> cases = {
      {"another group meets the filters", "?category_Exterior=WearCategory2",
       page({otherGroup, variant(mw, {"WearCategory1", "normal"})}, ""), "",
       foreignHead + ft + foreignTail},
      {"a group id missing", "?category_Exterior=WearCategory2",
       page({noGroup, variant(mw, {"WearCategory1", "normal"})}, ""), "",
       foreignHead + ft + foreignTail},
      {"another group beside the right one", "?category_Exterior=WearCategory2",
       page({variant(ft, {"WearCategory2", "normal"}), otherGroup}, ""), "",
       foreignHead + ft + foreignTail},
      {"data naming another item than its key", "?category_Quality=normal", page({renamed}, ""), "",
       foreignHead + ft + foreignTail},
      {"data naming no item", "?category_Quality=normal", page({unnamed}, ""), "",
       foreignHead + ft + foreignTail},
      {"unfiltered, the shown item not among the variants", "",
       page({variant(mw, {"WearCategory1", "normal"})}, "AWP | Dragon Lore (Factory New)"), "",
       foreignHead + "AWP | Dragon Lore (Factory New)" + foreignTail},
      {"unfiltered, the shown item of another group", "", page({otherGroup}, ft), "",
       foreignHead + ft + foreignTail},
      {"the path's item of another group", "/AK-47%20%7C%20Redline%20(Field-Tested)",
       page({otherGroup}, ""), "", foreignHead + ft + foreignTail},
      {"an item of another group that meets no filter is no matter",
       "?category_Exterior=WearCategory1",
       page({otherGroup, variant(mw, {"WearCategory1", "normal"})}, ""), mw},
      {"the group id written whole", "?category_Exterior=WearCategory2", page({wholeId}, ""), ft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto link = orders::readGroupLink(base + c.tail);
    ASSERT_TRUE(link.has_value());
    auto chosen = orders::chooseVariant(*link, c.page);
    if (c.chosen.empty()) {
      ASSERT_FALSE(chosen.ok()) << *chosen;
      EXPECT_EQ(chosen.error().text, c.refusal);
    } else {
      ASSERT_TRUE(chosen.ok()) << chosen.error().text;
      EXPECT_EQ(*chosen, c.chosen);
    }
  }
}

}  // namespace
