// The account's buy orders and the wallet read through the session against the stand-in market:
// the query API page by page, the old listing and the market page with the opt-out cookie, and a
// session that is no longer valid.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "market/my_orders.h"
#include "market/session.h"
#include "market/wallet.h"
#include "support/standin.h"

namespace market {
namespace {

using testsupport::LoggedRequest;
using testsupport::StandIn;
using testsupport::StandInOptions;

// GoogleTest builds a new fixture for each test, so the request log and the session's cookies
// start afresh there. Within one test they carry over from one script to the next.
class NewMarketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(standIn_.failure(), "");
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      unsetenv(name);
    }
    // Both settings must be in place before the first fetch, as the code under test goes on using
    // the market's real host name.
    session_.client().setCaFileForTesting(standIn_.caFile());
    session_.client().setConnectToForTesting(standIn_.connectTo());
  }

  // The paths and queries asked for, in order.
  std::vector<std::string> urls() const {
    // Holds the requests since the fixture was built, not just those after the latest script.
    std::vector<std::string> out;
    for (const LoggedRequest& r : standIn_.marketRequests()) {
      out.push_back(r.url);
    }
    return out;
  }

  // Declared before the session so that it is destroyed after it: the session never outlives the
  // server it talks to.
  StandIn standIn_{StandInOptions{"http/1.1", false, 120}};
  Session session_;
};

// Five orders make an odd last page when two are served at a time. Only Item 2 has quantity 3,
// which shows that fields are not mixed up between orders. The appid 730 and currency 1 expected
// later are not part of this seed.
const std::string seeded =
    R"([{"buy_orderid":"5417600010","hash_name":"Item 0","price":10,"quantity":2},)"
    R"({"buy_orderid":"5417600011","hash_name":"Item 1","price":11,"quantity":2},)"
    R"({"buy_orderid":"5417600012","hash_name":"Item 2","price":12,"quantity":3},)"
    R"({"buy_orderid":"5417600013","hash_name":"Item 3","price":13,"quantity":2},)"
    R"({"buy_orderid":"5417600014","hash_name":"Item 4","price":14,"quantity":1}])";

// Spells the URL out instead of calling myBuyOrdersQueryUrl, so an error there cannot hide in the
// expectation. The host is left out because the log holds only path and query.
std::string query(int start, int count) {
  return "/market/actions?q=QueryMyBuyOrders&qp=%5B" + std::to_string(start) + "%2C" +
         std::to_string(count) + "%2Ctrue%5D";
}

TEST_F(NewMarketTest, ReadsEveryPageOfTheQueryApi) {
  for (const char* numbersAsText : {"false", "true"}) {
    SCOPED_TRACE(numbersAsText);
    // The reset value is the text "false" in one round and "true" in the other, while
    // queryNumbersAsText gets the bare boolean.
    standIn_.script(R"({"market":{"reset":")" + std::string(numbersAsText) +
                    R"(","requireLogin":false,"queryApi":true,"queryPageLimit":2,)"
                    R"("newSite":true,"queryNumbersAsText":)" +
                    numbersAsText + R"(,"orders":)" + seeded + "}}");
    // The log keeps growing, so the mark must be taken before the fetch: it is 0 in the first
    // round and 3 in the second.
    const std::size_t before = standIn_.marketRequests().size();
    auto orders = fetchMyBuyOrders(session_);
    ASSERT_TRUE(orders.ok()) << orders.error().text;
    ASSERT_EQ(orders->size(), 5u);
    EXPECT_EQ((*orders)[2].hashName, "Item 2");
    EXPECT_EQ((*orders)[2].priceCents, 12);
    EXPECT_EQ((*orders)[2].quantity, 3);
    EXPECT_EQ((*orders)[2].buyOrderId, "5417600012");
    EXPECT_EQ((*orders)[4].appid, 730);
    EXPECT_EQ((*orders)[4].walletCurrency, 1);
    const std::vector<LoggedRequest> requests = standIn_.marketRequests();
    ASSERT_EQ(requests.size() - before, 3u);
    // The start moves on by the orders received, not by the count asked for. With two served per
    // page the starts are 0, 2 and 4; stepping by 50 would miss the last three orders. The first
    // request asks for 50, later ones for 25.
    EXPECT_EQ(requests[before].url, query(0, 50));
    EXPECT_EQ(requests[before + 1].url, query(2, 25));
    EXPECT_EQ(requests[before + 2].url, query(4, 25));
    // Comparing the whole list of values fails on a missing header as well as on a repeated one.
    for (std::size_t i = before; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].values("x-valve-request-type"),
                std::vector<std::string>{"queryAction"});
    }
  }
}

TEST_F(NewMarketTest, FallsBackToTheOldListingWithTheOptOutCookie) {
  // No query API (404), then one that answers with another eResult; the old listing answers a
  // shell unless the request opts out.
  for (const char* queryApi :
       {R"("queryApi":false)", R"("queryApi":true,"querySequence":[{"reply":{"status":200,)"
                               R"("body":"{\"data\":{\"eResult\":2}}"}}])"}) {
    SCOPED_TRACE(queryApi);
    // The length of the option text serves as a reset value that differs between the rounds; it is
    // 16 for the first.
    standIn_.script(R"({"market":{"reset":)" + std::to_string(std::string(queryApi).size()) +
                    R"(,"requireLogin":false,"newSite":true,)" + queryApi + R"(,"orders":)" +
                    seeded + "}}");
    const std::size_t before = standIn_.marketRequests().size();
    auto orders = fetchMyBuyOrders(session_);
    ASSERT_TRUE(orders.ok()) << orders.error().text;
    EXPECT_EQ(orders->size(), 5u);
    const std::vector<LoggedRequest> requests = standIn_.marketRequests();
    // Exactly two requests: the query API is tried once, without a retry, and then the old listing
    // supplies all five orders.
    ASSERT_EQ(requests.size() - before, 2u);
    EXPECT_EQ(requests[before].url, query(0, 50));
    EXPECT_EQ(requests[before + 1].url, "/market/mylistings/?norender=1");
    EXPECT_EQ(requests[before + 1].values("cookie"), std::vector<std::string>{"bMarketOptOut=1"});
  }
  // The opt-out cookie is the request's own: the jar does not keep it.
  EXPECT_EQ(session_.client().cookieJar()->headerFor("steamcommunity.com", "/market/", true), "");
}

TEST_F(NewMarketTest, AnExpiredSessionIsNotLoggedIn) {
  // Both forms of an expired session must give notLoggedIn, for the orders and for the wallet
  // alike. Read as ordinary data, a login page would count as malformed, and the caller could not
  // tell that a new login is needed.
  for (const char* session : {"expired", "expiredPage"}) {
    SCOPED_TRACE(session);
    standIn_.script(R"({"market":{"requireLogin":false,"queryApi":true,"session":")" +
                    std::string(session) + R"(","wallet":{"wallet_currency":23}}})");
    auto orders = fetchMyBuyOrders(session_);
    ASSERT_FALSE(orders.ok());
    EXPECT_EQ(orders.error().kind, util::ErrorKind::notLoggedIn) << orders.error().text;
    auto wallet = fetchWallet(session_);
    ASSERT_FALSE(wallet.ok());
    EXPECT_EQ(wallet.error().kind, util::ErrorKind::notLoggedIn) << wallet.error().text;
  }
  // The old listing answered with the login page after a query API that is not there.
  standIn_.script(R"({"market":{"requireLogin":false,"listingsResult":"sessionExpiredPage"}})");
  auto orders = fetchMyBuyOrders(session_);
  ASSERT_FALSE(orders.ok());
  EXPECT_EQ(orders.error().kind, util::ErrorKind::notLoggedIn) << orders.error().text;
}

TEST_F(NewMarketTest, ReadsTheWalletFromEitherSource) {
  standIn_.script(R"({"market":{"requireLogin":false,"newSite":true,"wallet":)"
                  R"({"wallet_currency":23,"wallet_balance":"12345","wallet_country":"CN"}}})");
  auto wallet = fetchWallet(session_);
  ASSERT_TRUE(wallet.ok()) << wallet.error().text;
  EXPECT_EQ(wallet->currency, 23);
  EXPECT_EQ(wallet->balanceCents, 12345);
  EXPECT_EQ(urls(), std::vector<std::string>{"/market/userbillinginfo"});

  standIn_.script(R"({"market":{"requireLogin":false,"newSite":true,"walletResult":500,)"
                  R"("wallet":{"wallet_currency":3,"wallet_balance":"99"}}})");
  wallet = fetchWallet(session_);
  ASSERT_TRUE(wallet.ok()) << wallet.error().text;
  EXPECT_EQ(wallet->currency, 3);
  EXPECT_EQ(wallet->balanceCents, 99);
  const std::vector<LoggedRequest> requests = standIn_.marketRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].url, "/market/");
  EXPECT_EQ(requests[2].values("cookie"), std::vector<std::string>{"bMarketOptOut=1"});

  standIn_.script(R"({"market":{"requireLogin":false,"wallet":null}})");
  wallet = fetchWallet(session_);
  ASSERT_FALSE(wallet.ok());
  EXPECT_EQ(wallet.error().kind, util::ErrorKind::other);
  EXPECT_EQ(wallet.error().text, "读取钱包失败: userbillinginfo: HTTP 404；市场页面中没有钱包信息");
}

// A limit for the look-up bounds all of its requests together: pages that come in time one by
// one but not all within it leave the look-up failed, never a part of the orders taken as all.
TEST_F(NewMarketTest, TheLookUpsLimitCoversEveryPage) {
  standIn_.script(R"({"market":{"reset":"slow","requireLogin":false,"queryApi":true,)"
                  R"("queryPageLimit":2,"delayMs":700,"orders":)" +
                  seeded + "}}");
  auto cut = fetchMyBuyOrders(session_, std::chrono::milliseconds(1800));
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().kind, util::ErrorKind::notLoggedIn);
  EXPECT_EQ(cut.error().text.rfind("查询“我的求购”失败: ", 0), 0u) << cut.error().text;
  // Each page comes well within the limit on its own.
  EXPECT_GE(urls().size(), 2u);

  auto whole = fetchMyBuyOrders(session_, std::chrono::milliseconds(5000));
  ASSERT_TRUE(whole.ok()) << whole.error().text;
  EXPECT_EQ(whole->size(), 5u);
}

}  // namespace
}  // namespace market
