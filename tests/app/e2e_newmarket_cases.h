#pragma once

// End to end against the stand-in market: links copied from the market's group pages resolved
// to their items before the order, and the account's buy orders read through the query API or the
// old listing with the opt-out cookie when a reply leaves the outcome unclear.
// The cases are registered for Linux and Wine in e2e_newmarket_posix_test.cpp (e2e_case_runner.h).

#include <string>
#include <vector>

#include "app/e2e_market_fixture.h"

namespace e2e {

inline constexpr char kGroup[] = "https://steamcommunity.com/market/listings/730/G1802202E3004";
inline constexpr char kUnfiltered[] =
    "https://steamcommunity.com/market/listings/730/G1802202E3005";
inline constexpr char kStatTrak[] = "StatTrak™ AK-47 | Redline (Field-Tested)";
inline constexpr char kMinimal[] = "AK-47 | Redline (Minimal Wear)";
inline constexpr char kAdvice[] = "请在C列填写物品的确切名称，或在网页上选好磨损和品质后再复制链接";

// The Redline group: three variants; the page embedded as `embedding`, the variant `shown`
// shown ("" none).
inline std::string redlineGroup(const std::string& embedding, const std::string& shown) {
  return R"({"appid":730,"embedding":")" + embedding + R"(","queryDataAs":")" +
         (embedding == "parse" ? "object" : "text") + R"(","variants":[)" + R"({"name":)" +
         jsonText(kRedline) + R"(,"tags":["Rifle","WearCategory2","normal"]},)" + R"({"name":)" +
         jsonText(kStatTrak) + R"(,"tags":["Rifle","WearCategory2","strange"]},)" + R"({"name":)" +
         jsonText(kMinimal) + R"(,"tags":["Rifle","WearCategory1","normal"]}],)" + R"("shown":)" +
         (shown.empty() ? std::string("null") : jsonText(shown)) + "}";
}

class NewMarketCases : public MarketFixture {
 protected:
  // The market names of the orders sent, in order.
  std::vector<std::string> orderedNames(const testsupport::StandIn& market) {
    std::vector<std::string> names;
    for (const auto& request : orderRequests(market)) {
      const std::string key = "market_hash_name=";
      const std::size_t at = request.body.find(key) + key.size();
      names.push_back(request.body.substr(at, request.body.find('&', at) - at));
    }
    return names;
  }

  std::size_t requestsTo(const testsupport::StandIn& market, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& request : market.marketRequests()) {
      n += request.url.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
  }

  void groupLinksAreResolved() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    // The orders are accepted by script; the model answers the group pages.
    market.script(
        lines({R"({"paths":{"/market/createbuyorder/":{"body":)", jsonText(kAccepted),
               R"(}},"market":{"requireLogin":false,"groups":{"G1802202E3004":)",
               redlineGroup("script", ""), R"(,"G1802202E3005":)", redlineGroup("parse", kMinimal),
               R"(,"G1802202E3006":{"html":"<html><body>Loading…</body></html>"}}}})"}));
    const std::string filtered =
        std::string(kGroup) +
        "?category_730_Exterior=tag_WearCategory2&category_730_Quality=tag_normal";
    const std::string bracketed = std::string(kGroup) +
                                  "?category_730_Exterior%5B%5D=tag_WearCategory2"
                                  "&category_730_Quality%5B%5D=tag_strange";
    const std::string unfiltered = kUnfiltered;
    const std::string ambiguous = std::string(kGroup) + "?category_730_Exterior=tag_WearCategory2";
    const std::string noData = "https://steamcommunity.com/market/listings/730/G1802202E3006";
    const std::string thrice = std::string(kGroup) + "?category_730_Exterior[]=tag_WearCategory1";
    writeWorkbook(
        lines({"[[0.5, 1, ", jsonText(filtered), "], [0.6, 1, ", jsonText(bracketed),
               "], [0.7, 1, ", jsonText(unfiltered), "], [0.8, 1, ", jsonText(ambiguous),
               "], [0.9, 1, ", jsonText(noData), "], [1, 1, ", jsonText(thrice), "], [1.1, 1, ",
               jsonText(thrice), "], [1.2, 1, ", jsonText(thrice), "]]"}));

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(orderedNames(market),
              (std::vector<std::string>{
                  "AK-47+%7C+Redline+%28Field-Tested%29",
                  "StatTrak%E2%84%A2+AK-47+%7C+Redline+%28Field-Tested%29",
                  "AK-47+%7C+Redline+%28Minimal+Wear%29", "AK-47+%7C+Redline+%28Minimal+Wear%29",
                  "AK-47+%7C+Redline+%28Minimal+Wear%29", "AK-47+%7C+Redline+%28Minimal+Wear%29"}))
        << r.out;
    // The line before the order names the item the link came to.
    EXPECT_NE(r.out.find(lines({"链接 ", filtered, " 对应物品: ", kRedline, "\n第1行: ", kRedline,
                                " 单价 0.50 × 1 = 0.50 美元\n"})),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find(lines({"链接 ", unfiltered, " 对应物品: ", kMinimal, "\n第3行: ", kMinimal})),
        std::string::npos)
        << r.out;

    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i : {0u, 1u, 2u, 5u, 6u, 7u}) {
      EXPECT_EQ(cell(rows, i, 3), "下单成功") << i;
      EXPECT_EQ(cell(rows, i, 4), kAccepted) << i;
    }
    EXPECT_EQ(cell(rows, 3, 3), "下单失败");
    EXPECT_EQ(cell(rows, 3, 4), lines({"链接的筛选符合多个物品，无法确定是哪一个；候选: ", kRedline,
                                       "、", kStatTrak, "。", kAdvice}));
    EXPECT_EQ(cell(rows, 4, 3), "下单失败");
    EXPECT_EQ(cell(rows, 4, 4),
              lines({"链接 G1802202E3006 的商品页面中没有找到物品数据。", kAdvice}));

    // Each distinct link read once: the three rows of the same link share one read.
    std::vector<std::string> pages;
    for (const auto& request : market.marketRequests()) {
      if (request.url.rfind("/market/listings/", 0) == 0) {
        pages.push_back("https://steamcommunity.com" + request.url);
      }
    }
    EXPECT_EQ(pages, (std::vector<std::string>{filtered, bracketed, unfiltered, ambiguous, noData,
                                               thrice}));

    // The run log records each link with its name, and the refusals.
    std::size_t resolved = 0;
    for (const std::string& line : logLines()) {
      if (line.find(R"("message":"group link")") != std::string::npos) {
        ++resolved;
      }
    }
    EXPECT_EQ(resolved, 6u);
    const std::string logged = dir_.read("bin/" + programName_ + ".log");
    EXPECT_NE(logged.find(lines({R"("link":)", jsonText(unfiltered), R"(,"MarketHashName":)",
                                 jsonText(kMinimal)})),
              std::string::npos)
        << logged;
  }

  void groupPageReadFollowsTheOrdersRules() {
    // Rate limited once, then the page: the row goes on after the wait.
    {
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(lines({R"({"paths":{"/market/createbuyorder/":{"body":)", jsonText(kAccepted),
                           R"(}},"market":{"requireLogin":false,"groupSequence":["rateLimited"],)"
                           R"("groups":{"G1802202E3005":)",
                           redlineGroup("script", kMinimal), "}}}"}));
      writeWorkbook(lines({"[[0.7, 1, ", jsonText(kUnfiltered), "]]"}));
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_NE(r.out.find("市场限制了请求频率：1 秒后重新读取商品页面（按 Ctrl+C 停止）。\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(cell(readWorkbook(), 0, 3), "下单成功");
      EXPECT_EQ(orderRequests(market).size(), 1u);
    }
    // A session that expired after the wallet read, met by the group page, stops the run before
    // any order.
    {
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(
          R"({"market":{"requireLogin":false,"groupSequence":["sessionExpiredPage"],"groups":{}}})");
      writeWorkbook(lines({"[[0.7, 1, ", jsonText(kGroup), R"(], [1.1, 2, "Fracture Case"]])"}));
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_NE(r.out.find(std::string("登录已失效：请在浏览器中重新登录 steamcommunity.com，再重新"
                                       "导出 cookies.txt。") +
                           kStopTail),
                std::string::npos)
          << r.out;
      EXPECT_TRUE(orderRequests(market).empty());
      auto rows = readWorkbook();
      EXPECT_EQ(cell(rows, 0, 3), "下单失败");
      EXPECT_EQ(cell(rows, 1, 3), "");
    }
  }

  // A reply that leaves the outcome unclear (success 8, the order created): the account's orders
  // read through the query API, or through the old listing with the opt-out cookie when the query
  // API is not there and the listing answers the new site's shell without it; a value of any depth
  // in the listing is passed over.
  void unclearReplyIsSettled() {
    // The counts hold the look after the reply and the read for the sheet 我的求购 at the end, of
    // the two orders then active (one order a page through the query API: two pages each time).
    struct Case {
      const char* what;
      std::string settings;
      std::size_t queries;
      std::size_t listings;
    };
    const std::vector<Case> cases = {
        {"query API", R"("queryApi":true,"queryPageLimit":1,"newSite":true)", 2 + 2, 0},
        {"old listing", R"("queryApi":false,"newSite":true)", 1 + 1, 1 + 1},
        {"old listing with a value nested 100000 deep before the orders",
         R"("queryApi":false,"newSite":true,"listingsNesting":100000)", 1 + 1, 1 + 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(
          model(lines({R"({"requireLogin":false,)", c.settings,
                       R"(,"orders":[{"buy_orderid":"5417600001","hash_name":"Fracture Case",)"
                       R"("price":100,"quantity":2}],"items":{)",
                       jsonText(kRedline), R"(:{"result":{"result":"8","created":true}}}})"})));
      writeWorkbook(lines({"[[0.29, 5, ", jsonText(kRedline), "]]"}));
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      auto created = market.createdOrders();
      ASSERT_EQ(created.size(), 1u) << r.out;
      auto rows = readWorkbook();
      EXPECT_EQ(cell(rows, 0, 3), "下单成功") << r.out;
      EXPECT_NE(cell(rows, 0, 4).find("buy_orderid=" + created[0].buyOrderId), std::string::npos)
          << cell(rows, 0, 4);
      EXPECT_EQ(requestsTo(market, "/market/actions?q=QueryMyBuyOrders"), c.queries);
      EXPECT_EQ(requestsTo(market, "/market/mylistings/"), c.listings);
      for (const auto& request : market.marketRequests()) {
        if (request.url.rfind("/market/mylistings/", 0) == 0) {
          EXPECT_NE(request.values("cookie").at(0).find("bMarketOptOut=1"), std::string::npos);
        }
        if (request.url == "/market/createbuyorder/") {
          EXPECT_EQ(request.values("cookie").at(0).find("bMarketOptOut"), std::string::npos);
        }
      }
    }
  }
};

}  // namespace e2e
