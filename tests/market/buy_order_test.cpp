/*
 * Checks two pure string steps around a market buy order: deciding from a reply body whether the
 * order was accepted, and turning an order into the form that is posted. The first test runs a
 * table of raw bodies through one predicate. The second builds and encodes a form, then sets a
 * confirmation id on the same order and encodes it again.
 */
#include "market/buy_order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OrderAccepted, ByTheFirstObjectsBuyOrderIdAlone) {
  struct Case {
    std::string body;
    bool accepted;
  };
  for (const Case& c : {
           // The deciding value is a non-empty string under buy_orderid in the outermost object;
           // bodies without a success field pass too. The first of two equal keys counts: "1" then
           // "" is accepted, "" then "1" is not.
           Case{R"({"success":1,"buy_orderid":"5417612345"})", true},
           Case{R"({"success":29,"message":"You already have an active buy order"})", false},
           Case{R"({"buy_orderid":""})", false},
           Case{R"({"buy_orderid":5417612345})", false},
           Case{R"({"buy_orderid":null})", false},
           Case{R"({"buy_orderid":{"id":"1"}})", false},
           Case{R"({"nested":{"buy_orderid":"1"}})", false},
           Case{R"([{"buy_orderid":"1"}])", false},
           Case{"\xEF\xBB\xBF{\"buy_orderid\":\"1\"}", true},
           Case{R"(while(1);{"buy_orderid":"1"})", true},
           Case{R"({"buy_order\u0069d":"1"})", true},
           Case{R"({"buy_orderid":"1","buy_orderid":""})", true},
           Case{R"({"buy_orderid":"","buy_orderid":"1"})", false},
           Case{R"({"buy_orderid":"7")", true},  // read leniently: the rest need not be there
           Case{"<html><body>Error</body></html>", false},
           Case{"", false},
       }) {
    EXPECT_EQ(market::orderAccepted(c.body), c.accepted) << c.body;
  }
}

}  // namespace

namespace {

TEST(BuyOrderForm, CarriesTheCurrencyAndTheConfirmationOnlyWhenSet) {
  market::BuyOrder order{"AK-47 | Redline (Field-Tested)", 145, 5, 23, ""};
  auto form = market::buyOrderForm(order, "abc123");
  // The fifteen fields include the empty billing and name fields, which are sent as "name=" and
  // not left out.
  EXPECT_EQ(form.size(), 15u);
  EXPECT_EQ(form["currency"], "23");
  EXPECT_EQ(form.count("confirmation"), 0u);
  // Fields are sorted by name. The price goes out as given: 145 with quantity 5 stays
  // price_total=145 and is not multiplied.
  EXPECT_EQ(market::encodeForm(form),
            "appid=730&billing_address=&billing_address_two=&billing_city=&billing_country=US&"
            "billing_postal_code=&billing_state=&currency=23&first_name=&last_name=&"
            "market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&price_total=145&quantity=5&"
            "save_my_address=1&sessionid=abc123");

  // A repeat after approval: the same form and the confirmation id, kept as its text (beyond
  // 2^63), sorted in between billing_state and currency.
  order.confirmationId = "13755670579162464311";
  EXPECT_EQ(market::encodeForm(market::buyOrderForm(order, "abc123")),
            "appid=730&billing_address=&billing_address_two=&billing_city=&billing_country=US&"
            "billing_postal_code=&billing_state=&confirmation=13755670579162464311&currency=23&"
            "first_name=&last_name=&market_hash_name=AK-47+%7C+Redline+%28Field-Tested%29&"
            "price_total=145&quantity=5&save_my_address=1&sessionid=abc123");
}

}  // namespace
