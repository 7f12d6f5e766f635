#include "market/my_orders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
  ASSERT_EQ(orders->size(), 2u);
  EXPECT_EQ((*orders)[0].hashName, "Fracture Case");
  EXPECT_EQ((*orders)[0].priceCents, 110);
  EXPECT_EQ((*orders)[0].quantity, 2);
  EXPECT_EQ((*orders)[0].quantityRemaining, 1);
  EXPECT_EQ((*orders)[0].buyOrderId, "7400000001");
  EXPECT_EQ((*orders)[1].priceCents, 29);
  EXPECT_EQ((*orders)[1].buyOrderId, "7400000002");

  auto none = market::readMyBuyOrders(R"({"success":1,"buy_orders":[]})");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ReadMyBuyOrders, RefusesWhatIsNoListing) {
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

}  // namespace
