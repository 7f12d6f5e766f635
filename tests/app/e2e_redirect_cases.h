#pragma once

// End-to-end cases of redirects off the market's site (cookie names that cannot be sent are data:
// tests/app/cases/redirect): the real program in a scratch folder against the stand-in's market
// model, the workbook read back with openpyxl. Registered for Linux and Wine in
// e2e_redirect_posix_test.cpp (e2e_case_runner.h).

#include <string>
#include <vector>

#include "app/e2e_market_fixture.h"

namespace e2e {

class RedirectCases : public MarketFixture {
 protected:
  // Every place a redirect could lead to, mapped to 127.0.0.1: plain http to the stand-in's proxy
  // port (which logs any request it gets), the other host to the stand-in itself. A redirect
  // followed by mistake shows in the stand-in's log instead of leaving the machine.
  void mapEveryPlace(const testsupport::StandIn& market) {
    const std::string port = std::to_string(market.port());
    env_["BUYORDERS_TEST_CONNECT_TO"] = market.connectTo() + ",steamcommunity.com:80:127.0.0.1:" +
                                        std::to_string(market.proxyPort()) +
                                        ",other.example:443:127.0.0.1:" + port;
  }

  // A 307 to plain http, a 307 and a 302 to another host: each row fails with the reason, the
  // form goes nowhere else, no cookie leaves https, and the account's orders are looked at before
  // the row is called failed (a market that redirects after a POST may have acted on it).
  void offSiteRedirects() {
    struct Case {
      std::string item;
      int status;
      std::string location;
      std::string reason;
    };
    const std::vector<Case> cases = {
        {"Redirect Http Case", 307, "http://steamcommunity.com/market/createbuyorder/",
         "重定向到了非 https 地址 \"http://steamcommunity.com/market/createbuyorder/\"，为保护"
         "登录信息未跟随"},
        {"Redirect Other Host Case", 307, "https://other.example/market/createbuyorder/",
         "重定向到了其他网站 \"https://other.example/market/createbuyorder/\"，为保护登录信息未"
         "跟随"},
        {"Redirect Found Case", 302, "https://other.example/done",
         "重定向到了其他网站 \"https://other.example/done\"，为保护登录信息未跟随"},
    };
    testsupport::StandInOptions options = standInOptions();
    options.proxy = true;
    testsupport::StandIn market(options);
    ASSERT_EQ(market.failure(), "");
    mapEveryPlace(market);
    std::string items;
    std::string rows = "[";
    for (const Case& c : cases) {
      items += (items.empty() ? "" : ",") + jsonText(c.item) +
               R"(:{"result":{"result":"redirect","status":)" + std::to_string(c.status) +
               R"(,"location":)" + jsonText(c.location) + "}}";
      rows += (rows.size() == 1 ? "" : ",") + std::string("[0.5, 2, ") + jsonText(c.item) + "]";
    }
    // What the other host would answer if it were asked: an order "placed" there.
    market.script(R"({"paths":{"/done":{"body":"{\"success\":1,\"buy_orderid\":\"999\"}"}},)"
                  R"("market":{"items":{)" +
                  items + "}}}");
    writeWorkbook(rows + "]");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    auto book = readWorkbook();
    ASSERT_EQ(book.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.item);
      EXPECT_EQ(cell(book, i, 3), "下单失败");
      EXPECT_EQ(cell(book, i, 4),
                "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": " +
                    c.reason + "（结果不明，被重定向到本站以外，“我的求购”中没有这笔订单）");
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("“我的求购”中没有这笔订单：订单未创建。"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("说明：市场把请求重定向到了本站以外的地址，为保护登录信息没有跟随；订单可能已经"
                   "创建。"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(market.createdOrders().empty());
    // The wallet read, one POST per row, each to the market; the look-ups at the account's orders;
    // nothing else.
    std::vector<testsupport::LoggedRequest> all = market.requests();
    std::vector<testsupport::LoggedRequest> orders = orderRequests(market);
    ASSERT_EQ(orders.size(), cases.size());
    size_t lookups = 0;
    for (const testsupport::LoggedRequest& request : all) {
      EXPECT_FALSE(request.proxy) << request.method << " " << request.url;
      EXPECT_NE(request.url, "/done");
      lookups += request.url.rfind("/market/mylistings/", 0) == 0 ||
                         request.url.rfind("/market/actions?q=QueryMyBuyOrders", 0) == 0
                     ? 1
                     : 0;
    }
    EXPECT_EQ(lookups, cases.size() + 1);  // and the read for the sheet 我的求购 at the end
    EXPECT_EQ(all.size(), orders.size() + lookups + 1);  // and the wallet read
  }
};

}  // namespace e2e
