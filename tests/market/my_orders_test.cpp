#include "market/my_orders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fields are pasted between two commas, so they must be at least one member without a comma at
// either end. Price, quantities and id are left to the caller, which lets a test omit or spoil one
// of them.
std::string order(const std::string& fields) {
  return R"({"appid":730,"hash_name":"Fracture Case","wallet_currency":23,)" + fields +
         R"(,"description":{"market_hash_name":"Fracture Case"}})";
}

TEST(ReadMyBuyOrders, TakesCompleteOrdersAsTextOrNumbers) {
  const std::string body =
      R"({"success":true,"listings":[],"buy_orders":[)" +
      order(R"("price":"110","quantity":"2","quantity_remaining":"1","buy_orderid":"7400000001")") +
      "," + order(R"("price":29,"quantity":5,"quantity_remaining":5,"buy_orderid":7400000002)") +
      "," +
      // Left out: no id, a price that is no whole number, a negative quantity, a remaining count
      // beyond 64 bits, no hash name.
      order(R"("price":"29","quantity":"1","quantity_remaining":"1")") + "," +
      order(R"("price":"0.29","quantity":"1","quantity_remaining":"1","buy_orderid":"3")") + "," +
      order(R"("price":"29","quantity":-1,"quantity_remaining":"1","buy_orderid":"4")") + "," +
      order(R"("price":"29","quantity":"1","quantity_remaining":"99999999999999999999",)"
            R"("buy_orderid":"5")") +
      R"(,{"price":"29","quantity":"1","quantity_remaining":"1","buy_orderid":"6"}]})";
  auto orders = market::readMyBuyOrders(body);
  ASSERT_TRUE(orders.ok()) << orders.error().text;
  // Two of the seven orders remain: a bad order is dropped alone and does not fail the whole
  // reply.
  ASSERT_EQ(orders->size(), 2u);
  EXPECT_EQ((*orders)[0].hashName, "Fracture Case");
  // The price is taken as it stands, "110" as 110, without scaling; that is why "0.29" is refused
  // rather than read as 29.
  EXPECT_EQ((*orders)[0].priceCents, 110);
  EXPECT_EQ((*orders)[0].quantity, 2);
  EXPECT_EQ((*orders)[0].quantityRemaining, 1);
  EXPECT_EQ((*orders)[0].buyOrderId, "7400000001");
  EXPECT_EQ((*orders)[1].priceCents, 29);
  // The id came as a number above 4294967295, so it must not pass through 32 bits on its way to
  // text.
  EXPECT_EQ((*orders)[1].buyOrderId, "7400000002");

  // success counts both as true and as 1, and an empty list is a valid answer, not an error.
  auto none = market::readMyBuyOrders(R"({"success":1,"buy_orders":[]})");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ReadMyBuyOrders, RefusesWhatIsNoListing) {
  // An object in place of the buy_orders array and a listing wrapped in an array are refused too,
  // so a reply of another shape is not mistaken for an account without orders.
  for (const std::string& body : {
           std::string(R"({"success":false,"buy_orders":[]})"),
           std::string(R"({"success":true})"),
           std::string(R"({"success":true,"buy_orders":{}})"),
           std::string(R"([{"success":true,"buy_orders":[]}])"),
           std::string("<html><script>g_steamID = false;</script></html>"),
           std::string(""),
       }) {
    auto orders = market::readMyBuyOrders(body);
    ASSERT_FALSE(orders.ok()) << body;
    EXPECT_EQ(orders.error().text, "“我的求购”的回复无法识别: " + body);
  }
  // A long body is quoted by its start, cut on a character boundary.
  const std::string page = "<html>" + std::string(194, 'x') + "我的" + std::string(300, 'y');
  auto orders = market::readMyBuyOrders(page);
  ASSERT_FALSE(orders.ok());
  EXPECT_EQ(orders.error().text, "“我的求购”的回复无法识别: <html>" + std::string(194, 'x') + "…");
}

TEST(ReadMyBuyOrders, TakesTheAppAndWalletCurrency) {
  auto orders = market::readMyBuyOrders(
      R"({"success":1,"buy_orders":[{"appid":"570","wallet_currency":"23","hash_name":"A",)"
      R"("price":1,"quantity":1,"quantity_remaining":1,"buy_orderid":"1"},)"
      R"({"hash_name":"B","price":1,"quantity":1,"quantity_remaining":1,"buy_orderid":"2",)"
      R"("appid":"x","wallet_currency":-3},)"
      R"({"hash_name":"C","price":1,"quantity":1,"quantity_remaining":1,"buy_orderid":"3",)"
      R"("appid":570.5,"wallet_currency":23.5},)"
      R"({"hash_name":"D","price":1,"quantity":1,"quantity_remaining":1,"buy_orderid":"4",)"
      R"("appid":null}]})");
  ASSERT_TRUE(orders.ok()) << orders.error().text;
  ASSERT_EQ(orders->size(), 4u);
  EXPECT_EQ((*orders)[0].appid, 570);
  EXPECT_EQ((*orders)[0].walletCurrency, 23);
  // Named, but not as whole numbers: neither a code nor "not named".
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ((*orders)[i].appid, market::notWholeCode) << i;
    EXPECT_EQ((*orders)[i].walletCurrency, market::notWholeCode) << i;
  }
  EXPECT_EQ((*orders)[3].appid, 0);
  EXPECT_EQ((*orders)[3].walletCurrency, 0);
}

// The listing is walked without a tree of it: a value of any depth or size beside the orders is
// passed over, an element beyond 64 KB is left out as the query API's are, and a listing cut off
// before its orders end is not taken.
TEST(ReadMyBuyOrders, StaysWithinItsBounds) {
  const std::string fields = R"("price":"29","quantity":"1","quantity_remaining":"1")";
  const auto entry = [&](const std::string& id, std::size_t padding) {
    return R"({"hash_name":"Case )" + id + R"(",)" + fields + R"(,"buy_orderid":")" + id +
           R"(","description":")" + std::string(padding, 'd') + R"("})";
  };
  const std::string first = entry("1", 0);
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  std::string tiny;
  for (int i = 0; i < 200000; ++i) {
    tiny += "{},";
  }
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"an element just within 64 KB is taken, one beyond it left out",
       R"({"success":true,"buy_orders":[)" + entry("2", 65000) + "," + entry("3", 65536) + "," +
           first + "]}",
       {"2", "1"}},
      {"a value nested a million deep before the orders",
       R"({"success":true,"listings":)" + deep + R"(,"buy_orders":[)" + first + "]}",
       {"1"}},
      {"a value nested a million deep inside an element",
       R"({"success":true,"buy_orders":[{"x":)" + deep + "}," + first + "]}",
       {"1"}},
      {"two hundred thousand empty elements before an order",
       R"({"success":1,"buy_orders":[)" + tiny + first + "]}",
       {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto orders = market::readMyBuyOrders(c.body);
    ASSERT_TRUE(orders.ok()) << orders.error().text;
    std::vector<std::string> ids;
    for (const market::MyBuyOrder& order : *orders) {
      ids.push_back(order.buyOrderId);
    }
    EXPECT_EQ(ids, c.ids);
  }
  for (const std::string& body : {
           R"({"success":true,"buy_orders":[)" + first + ",",
           R"({"success":true,"buy_orders":[)" + first + "," + entry("2", 0),
           R"({"success":true,"listings":)" + deep.substr(0, deep.size() - 1) +
               R"(,"buy_orders":[)" + first + "]}",
       }) {
    auto orders = market::readMyBuyOrders(body);
    ASSERT_FALSE(orders.ok()) << body.substr(0, 80);
    EXPECT_EQ(orders.error().kind, util::ErrorKind::malformed);
  }
}

TEST(MyBuyOrdersQuery, AsksForItsPagesByUrl) {
  // qp is a percent-encoded JSON array: %5B0%2C50%2Ctrue%5D stands for [0,50,true], the start and
  // the count followed by a constant true.
  EXPECT_EQ(market::myBuyOrdersQueryUrl(0, 50),
            "https://steamcommunity.com/market/actions?q=QueryMyBuyOrders&qp=%5B0%2C50%2Ctrue%5D");
  EXPECT_EQ(market::myBuyOrdersQueryUrl(75, 25),
            "https://steamcommunity.com/market/actions?q=QueryMyBuyOrders&qp=%5B75%2C25%2Ctrue%5D");
}

// The description's name differs from the order's hash_name on purpose of the check below: a
// reader taking the name from the description would return "x".
std::string queryEntry(const std::string& order) {
  return R"({"order":)" + order + R"(,"description":{"market_hash_name":"x","tags":[{}]}})";
}

TEST(MyBuyOrdersQuery, ReadsAPage) {
  struct Case {
    const char* what;
    std::string body;
    std::size_t orders;
    // Counts the elements of rgBuyOrders, readable or not. In the second case two complete orders,
    // one incomplete, the 7 and the "x" make 5, while orders is 2.
    std::int64_t listed;
    std::int64_t total;
    bool more;
  };
  // Between this entry and the next, each order field appears once as a number and once as text.
  const std::string numbers = queryEntry(
      R"({"buy_orderid":"7400000001","appid":730,"hash_name":"Fracture Case","price":29,)"
      R"("wallet_currency":1,"quantity":"2","quantity_remaining":"2"})");
  const std::string texts =
      queryEntry(R"({"buy_orderid":7400000002,"appid":"570","hash_name":"Tango","price":"110",)"
                 R"("wallet_currency":"23","quantity":3,"quantity_remaining":1})");
  const std::string incomplete = queryEntry(R"({"buy_orderid":"3","hash_name":"No price"})");
  const std::vector<Case> cases = {
      {"numbers as numbers",
       R"({"data":{"eResult":1,"rgBuyOrders":[)" + numbers +
           R"(],"cTotalBuyOrders":1,"bMore":false}})",
       1, 1, 1, false},
      {"numbers as texts, more to come, a prefix",
       R"(while(1);{"data":{"bMore":"true","cTotalBuyOrders":"60","eResult":"1","rgBuyOrders":[)" +
           numbers + "," + texts + "," + incomplete + R"(,7,"x"]}})",
       2, 5, 60, true},
      {"bMore as 1, no total", R"({"data":{"eResult":1,"rgBuyOrders":[],"bMore":1}})", 0, 0, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = market::readMyBuyOrdersQuery(c.body);
    ASSERT_TRUE(page.ok()) << page.error().text;
    EXPECT_EQ(page->orders.size(), c.orders);
    EXPECT_EQ(page->listed, c.listed);
    EXPECT_EQ(page->total, c.total);
    EXPECT_EQ(page->more, c.more);
  }
  // Neither cTotalBuyOrders nor bMore is given here, and the page is still read; only eResult 1
  // and the array are needed.
  auto page = market::readMyBuyOrdersQuery(R"({"data":{"eResult":1,"rgBuyOrders":[)" + numbers +
                                           "," + texts + "]}}");
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->orders.size(), 2u);
  const market::MyBuyOrder& first = page->orders[0];
  EXPECT_EQ(first.buyOrderId, "7400000001");
  EXPECT_EQ(first.hashName, "Fracture Case");
  EXPECT_EQ(first.priceCents, 29);
  EXPECT_EQ(first.quantity, 2);
  EXPECT_EQ(first.quantityRemaining, 2);
  EXPECT_EQ(first.appid, 730);
  EXPECT_EQ(first.walletCurrency, 1);
  const market::MyBuyOrder& second = page->orders[1];
  EXPECT_EQ(second.buyOrderId, "7400000002");
  EXPECT_EQ(second.priceCents, 110);
  EXPECT_EQ(second.quantityRemaining, 1);
  EXPECT_EQ(second.appid, 570);
  EXPECT_EQ(second.walletCurrency, 23);
}

TEST(MyBuyOrdersQuery, RefusesWhatIsNoQueryReply) {
  // The old listing's reply, valid for readMyBuyOrders, is refused here. So is the last body,
  // which breaks off after an opened entry: a cut-off reply gives an error rather than a partial
  // page.
  for (const std::string& body : {
           std::string(""),
           std::string("<!DOCTYPE html><html><div id=\"application_root\"></div></html>"),
           std::string(R"({"data":{"eResult":2,"rgBuyOrders":[]}})"),
           std::string(R"({"data":{"rgBuyOrders":[]}})"),
           std::string(R"({"data":{"eResult":1}})"),
           std::string(R"({"data":{"eResult":1,"rgBuyOrders":{}}})"),
           std::string(R"({"eResult":1,"rgBuyOrders":[]})"),
           std::string(R"([{"data":{"eResult":1,"rgBuyOrders":[]}}])"),
           std::string(R"({"success":true,"buy_orders":[]})"),
           std::string(R"({"data":{"eResult":1,"rgBuyOrders":[{"order":{})"),
       }) {
    auto page = market::readMyBuyOrdersQuery(body);
    ASSERT_FALSE(page.ok()) << body;
    EXPECT_EQ(page.error().kind, util::ErrorKind::malformed);
    EXPECT_EQ(page.error().text, "“我的求购”的回复无法识别: " + body);
  }
}

}  // namespace
