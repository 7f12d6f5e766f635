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
