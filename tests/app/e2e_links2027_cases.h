#pragma once

// End to end against the stand-in market: group links as the market's pages write them in 2027
// (both filter forms, the variant in the path, every wear and quality), filters and phases the
// tool cannot order refused, pages whose data disagree with the group refused, and full-width
// links and names. The cases run with the Linux executable (e2e_links2027_posix_test.cpp) and
// with the Windows one under Wine (e2e_wine_links2027_posix_test.cpp).

#include <string>
#include <vector>

#include "app/e2e_newmarket_cases.h"
#include "app/e2e_orders_manage_cases.h"

namespace e2e {

inline constexpr char kRedlineGroup[] =
    "https://steamcommunity.com/market/listings/730/G1802202E3004";
inline constexpr char kBayonetGroup[] =
    "https://steamcommunity.com/market/listings/730/G1802203E3004";
inline constexpr char kPhaseRefusal[] = "求购无法指定相位（Doppler 等），请填写物品名";

// A variant of a stand-in group: its name and tags, and its own extra fields.
inline std::string groupVariant(const std::string& name, const std::string& tags,
                                const std::string& extra = "") {
  return R"({"name":)" + jsonText(name) + R"(,"tags":[)" + tags + "]" + extra + "}";
}

class Links2027Cases : public NewMarketCases {
 protected:
  // A value of the order form decoded ("+" a space, "%XX" its byte).
  static std::string formDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  std::vector<std::string> orderedItems(const testsupport::StandIn& market) {
    std::vector<std::string> names;
    for (const std::string& name : orderedNames(market)) {
      names.push_back(formDecoded(name));
    }
    return names;
  }

  std::vector<std::string> pagesRead(const testsupport::StandIn& market) {
    std::vector<std::string> pages;
    for (const auto& request : market.marketRequests()) {
      if (request.url.rfind("/market/listings/", 0) == 0) {
        pages.push_back(request.url);
      }
    }
    return pages;
  }

  static std::string redlineGroupEntry() {
    const std::string redline = " | Redline (";
    return R"({"variants":[)" +
           groupVariant("AK-47" + redline + "Factory New)", R"("WearCategory0","normal")") + "," +
           groupVariant("AK-47" + redline + "Minimal Wear)", R"("WearCategory1","normal")") + "," +
           groupVariant("AK-47" + redline + "Field-Tested)", R"("WearCategory2","normal")") + "," +
           groupVariant("AK-47" + redline + "Well-Worn)", R"("WearCategory3","normal")") + "," +
           groupVariant("AK-47" + redline + "Battle-Scarred)", R"("WearCategory4","normal")") +
           "," +
           groupVariant("StatTrak™ AK-47" + redline + "Field-Tested)",
                        R"("WearCategory2","strange")") +
           "," +
           groupVariant("Souvenir AK-47" + redline + "Well-Worn)",
                        R"("WearCategory3","tournament")") +
           R"(],"shown":null})";
  }

  static std::string bayonetGroupEntry() {
    return R"({"typed":true,"variants":[)" +
           groupVariant("★ Bayonet | Doppler (Factory New)", R"("WearCategory0","unusual")") + "," +
           groupVariant("★ StatTrak™ Bayonet | Doppler (Factory New)",
                        R"("WearCategory0","unusual_strange")") +
           "," + groupVariant("★ Bayonet", R"("WearCategoryNA","unusual")") + R"(],"shown":null})";
  }

  // Links in the new form for each wear and quality, one in the old form, variants in the path,
  // full-width links: each ordered as the item it names. An unknown filter, a phase and
  // full-width names: refused before anything is sent.
  void linksOfEveryForm() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(lines({R"({"paths":{"/market/createbuyorder/":{"body":)", jsonText(kAccepted),
                         R"(}},"market":{"requireLogin":false,"groups":{"G1802202E3004":)",
                         redlineGroupEntry(), R"(,"G1802203E3004":)", bayonetGroupEntry(), "}}}"}));
    const std::string r = kRedlineGroup;
    const std::string b = kBayonetGroup;
    struct Row {
      std::string item;
      std::string ordered;  // "" when refused
      std::string refusal{};
    };
    const std::string nameAdvice = "物品名中有全角字符或全角空格，是否应为: ";
    const std::vector<Row> rows = {
        {r + "?category_Exterior=WearCategory0&category_Quality=normal",
         "AK-47 | Redline (Factory New)"},
        {r + "?category_Quality=normal&category_Exterior=WearCategory1",
         "AK-47 | Redline (Minimal Wear)"},
        {r + "?category_Exterior%5B%5D=WearCategory2&category_Quality%5B%5D=normal",
         "AK-47 | Redline (Field-Tested)"},
        {r + "?category_Exterior[]=WearCategory3&category_Quality[]=normal",
         "AK-47 | Redline (Well-Worn)"},
        {r + "?category_Quality=normal&category_Exterior=WearCategory4&category_Quality=normal",
         "AK-47 | Redline (Battle-Scarred)"},
        {r + "?category_Exterior=WearCategory2&category_Quality=strange",
         "StatTrak™ AK-47 | Redline (Field-Tested)"},
        {r + "?category_Quality=tournament", "Souvenir AK-47 | Redline (Well-Worn)"},
        {b + "?category_Exterior=WearCategory0&category_Quality=unusual",
         "★ Bayonet | Doppler (Factory New)"},
        {b + "?category_Quality=unusual_strange", "★ StatTrak™ Bayonet | Doppler (Factory New)"},
        {b + "?category_Exterior=WearCategoryNA", "★ Bayonet"},
        // The old form, the variant in the path.
        {r + "?category_730_Exterior=tag_WearCategory4&category_730_Quality=tag_normal&l=english",
         "AK-47 | Redline (Battle-Scarred)"},
        {r + "/WearCategory1?category_Quality=normal", "AK-47 | Redline (Minimal Wear)"},
        {r + "/AK-47%20%7C%20Redline%20(Well-Worn)", "AK-47 | Redline (Well-Worn)"},
        // Full-width links: read as the same link in ASCII.
        {"https\xEF\xBC\x9A//steamcommunity.com/market/listings/730/G1802202E3004\xEF\xBC\x9F"
         "category_730_Exterior[]=tag_WearCategory2\xEF\xBC\x86"
         "category_730_Quality[]=tag_strange",
         "StatTrak™ AK-47 | Redline (Field-Tested)"},
        {"\xEF\xBD\x88\xEF\xBD\x94\xEF\xBD\x94\xEF\xBD\x90\xEF\xBD\x93://steamcommunity.com/"
         "market/listings/730/Snakebite%20Case",
         "Snakebite Case"},
        // Refused before anything is sent.
        {r + "?category_730_Type=tag_CSGO_Type_Rifle", "",
         "链接中有本程序无法识别的筛选 category_730_Type=tag_CSGO_Type_Rifle，为免买错没有下单。" +
             std::string(kAdvice)},
        {b + "?category_Exterior=WearCategory0&category_Phase=Phase2", "", kPhaseRefusal},
        {"Snakebite\xE3\x80\x80"
         "Case",
         "", nameAdvice + "Snakebite Case"},
        {"AK-47 \xEF\xBD\x9C Redline (Field-Tested)", "", nameAdvice + kRedline},
        {"AK-47 | Redline\xEF\xBC\x88"
         "Field-Tested\xEF\xBC\x89",
         "", nameAdvice + kRedline},
    };
    std::string sheet = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      sheet += (i == 0 ? "" : ", ") + std::string("[0.5, 1, ") + jsonText(rows[i].item) + "]";
    }
    writeWorkbook(sheet + "]");

    auto run_ = run(market);
    EXPECT_EQ(run_.exitStatus, 0) << run_.err;
    std::vector<std::string> expected;
    for (const Row& row : rows) {
      if (!row.ordered.empty()) {
        expected.push_back(row.ordered);
      }
    }
    EXPECT_EQ(orderedItems(market), expected) << run_.out;
    auto cells = readWorkbook();
    ASSERT_EQ(cells.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].item);
      if (rows[i].ordered.empty()) {
        EXPECT_EQ(cell(cells, i, 3), "下单失败");
        EXPECT_EQ(cell(cells, i, 4), rows[i].refusal);
      } else {
        EXPECT_EQ(cell(cells, i, 3), "下单成功");
      }
    }
    // The line before an order names the item a link came to.
    EXPECT_NE(run_.out.find("链接 " + r + "/WearCategory1?category_Quality=normal 对应物品: " +
                            "AK-47 | Redline (Minimal Wear)\n"),
              std::string::npos)
        << run_.out;
    // Links refused for their filters read no page.
    for (const std::string& page : pagesRead(market)) {
      EXPECT_EQ(page.find("Type"), std::string::npos) << page;
      EXPECT_EQ(page.find("Phase"), std::string::npos) << page;
    }
  }

  // Pages whose data disagree with the group are refused; typed data is read; a page beyond the
  // client's bound gets its own reason, and three of them do not stop the run as network
  // failures would.
  void hostilePagesAreRefused() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    const std::string ft = kRedline;
    const std::string mw = kMinimal;
    market.script(
        lines({R"({"paths":{"/market/createbuyorder/":{"body":)", jsonText(kAccepted),
               R"(}},"market":{"requireLogin":false,"groups":{)",
               // An item of another group that meets the filters.
               R"("G1E1":{"variants":[)",
               groupVariant(ft, R"("WearCategory2","normal")", R"(,"groupId":"999")"), "]},",
               // An unfiltered link whose shown item is not among the group's variants.
               R"("G2E1":{"variants":[)", groupVariant(mw, R"("WearCategory1","normal")"),
               R"j(],"shown":"AWP | Dragon Lore (Factory New)"},)j",
               // An entry whose data names another item than its key.
               R"("G3E1":{"variants":[)",
               groupVariant(ft, R"("WearCategory2","normal")",
                            R"j(,"dataName":"AWP | Asiimov (Field-Tested)")j"),
               "]},",
               // Typed data, as the site's parser revives it: read as its values.
               R"("G4E1":{"typed":true,"variants":[)",
               groupVariant(mw, R"("WearCategory1","normal")"), "]},",
               // A page beyond 16 MiB.
               R"("G5E1":{"padBytes":16777300,"variants":[)",
               groupVariant(mw, R"("WearCategory1","normal")"), "]}}}}"}));
    const std::string base = "https://steamcommunity.com/market/listings/730/";
    writeWorkbook(lines(
        {"[[0.5, 1, ", jsonText(base + "G1E1?category_Exterior=WearCategory2"), "], [0.5, 1, ",
         jsonText(base + "G2E1"), "], [0.5, 1, ", jsonText(base + "G3E1?category_Quality=normal"),
         "], [0.5, 1, ", jsonText(base + "G4E1?category_Exterior=WearCategory1"), "], [0.5, 1, ",
         jsonText(base + "G5E1"), "], [0.5, 1, ", jsonText(base + "G5E1?l=english"), "], [0.5, 1, ",
         jsonText(base + "G5E1?l=schinese"), R"(], [0.5, 1, "Fracture Case"]])"}));
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(orderedItems(market), (std::vector<std::string>{mw, "Fracture Case"})) << r.out;
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 8u);
    const std::string tail = "），为免买错没有下单。" + std::string(kAdvice);
    EXPECT_EQ(cell(rows, 0, 4), "链接 G1E1 的商品页面数据与该物品组不符（" + ft + tail);
    EXPECT_EQ(cell(rows, 1, 4),
              "链接 G2E1 的商品页面数据与该物品组不符（AWP | Dragon Lore (Factory New)" + tail);
    EXPECT_EQ(cell(rows, 2, 4),
              "链接 G3E1 的商品页面数据与该物品组不符（AWP | Asiimov (Field-Tested)" + tail);
    EXPECT_EQ(cell(rows, 3, 3), "下单成功");
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) {
      EXPECT_EQ(cell(rows, i, 3), "下单失败") << i;
    }
    for (std::size_t i : {4u, 5u, 6u}) {
      EXPECT_EQ(cell(rows, i, 4), "商品页面超过 16 MiB，未读取") << i;
    }
    EXPECT_EQ(cell(rows, 7, 3), "下单成功");
    EXPECT_EQ(r.out.find("连续 3 次网络错误"), std::string::npos) << r.out;
  }

  // A wallet in a currency the tool does not know stops the run before any order, as the same
  // code in config.txt does.
  void unknownWalletCurrencyStops() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"wallet":{"wallet_currency":9999,"wallet_balance":"100"}})"));
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Steam 钱包的货币代码 9999 不是本程序认识的钱包货币代码，本次没有下任何"
                         "订单\n本程序认识的货币代码: 1 美元，"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(orderRequests(market).empty());
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "");
  }

  // Where the form is not there the query API's mutation cancels the order a reprice replaces.
  void cancelWithoutTheForm() {
    env_["BUYORDERS_TEST_CANCEL_LOOK_MS"] = "100";
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(lines({R"({"requireLogin":false,"cancelForm":false,"orders":[)",
                               seededOrder("7500000031", "Fracture Case", 40, 3, 3), "]}"})));
    writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
    writeWorkbook(R"([[0.5, 3, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "下单成功") << r.out;
    std::vector<std::string> cancels;
    for (const auto& request : market.marketRequests()) {
      if (request.method == "POST" &&
          (request.url == "/market/cancelbuyorder/" || request.url == "/market/actions")) {
        cancels.push_back(request.url);
      }
    }
    EXPECT_EQ(cancels, (std::vector<std::string>{"/market/cancelbuyorder/", "/market/actions"}));
    EXPECT_EQ(market.createdOrders().size(), 1u);
  }

  // An order of the account whose app is 570.5 (or currency 23.5) is neither the row's (app 730,
  // currency 1) nor one that names none: the market's 29 for the item is not taken for the row's
  // own order being there already.
  void appCodesMatchOnlyAsWholeNumbers() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(
        R"({"requireLogin":false,"orders":[{"buy_orderid":"5417600041","hash_name":"Fracture Case",)"
        R"("price":110,"quantity":2,"appid":570.5},{"buy_orderid":"5417600042",)"
        R"("hash_name":"Revolution Case","price":50,"quantity":1,"currency":23.5}]})"));
    writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto rows = readWorkbook();
    for (std::size_t i : {0u, 1u}) {
      EXPECT_EQ(cell(rows, i, 3), "下单失败") << i << r.out;
      EXPECT_NE(cell(rows, i, 4).find("（已有该物品的求购，success 29）"), std::string::npos)
          << cell(rows, i, 4);
      EXPECT_EQ(cell(rows, i, 4).find("54176000"), std::string::npos) << cell(rows, i, 4);
    }
    EXPECT_TRUE(market.createdOrders().empty());
  }
};

}  // namespace e2e
