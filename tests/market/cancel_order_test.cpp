/*
 * Pins how a buy order is cancelled and looked up, with hand-made replies and no network. The
 * first test fixes the URLs and the JSON body of the requests. The second gives each reply to both
 * cancel readers, since the same bytes mean different things to the action and to the form. The
 * last checks the status reader, which gives a count or nothing.
 */
#include "market/cancel_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace market {
namespace {

Reply reply(long status, std::string body) {
  // No error is set, so the readers have only the status and the body to judge by.
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.sent = true;
  return r;
}

TEST(CancelOrder, RequestsAsTheMarketTakesThem) {
  EXPECT_EQ(cancelActionBody("7400000001"), R"({"m":"CancelBuyOrder","mp":["7400000001"]})");
  // The quote and the backslash in the id come out escaped, so the id cannot end its JSON string
  // early.
  EXPECT_EQ(cancelActionBody(R"(1"2\)"), R"({"m":"CancelBuyOrder","mp":["1\"2\\"]})");
  EXPECT_EQ(cancelActionUrl(), "https://steamcommunity.com/market/actions");
  EXPECT_EQ(cancelFormUrl(), "https://steamcommunity.com/market/cancelbuyorder/");
  EXPECT_EQ(buyOrderStatusUrl("a b", "74"),
            "https://steamcommunity.com/market/getbuyorderstatus/?sessionid=a+b&buy_orderid=74");
}

// What a cancel's reply says: only an explicit 1 is a cancel taken, and only a request that is
// not there (the form first, as the site's own page sends it) sends the client to the other.
TEST(CancelOrder, RepliesOfBothForms) {
  // An exchange that failed counts as refused, not as notThere, so it does not lead to the other
  // request.
  Reply failed;
  failed.error = util::makeError("refused");
  struct Case {
    Reply r;
    CancelAnswer action;
    CancelAnswer form;
  };
  // The action answers in "data", the form in "success", and each reader refuses the other's
  // field. The status outranks the body: a 500 with "data":1 is still refused.
  const std::vector<Case> cases{
      {reply(200, R"({"data":1})"), CancelAnswer::requested, CancelAnswer::refused},
      {reply(200, R"({"success":1})"), CancelAnswer::refused, CancelAnswer::requested},
      {reply(200, R"({"success":40})"), CancelAnswer::refused, CancelAnswer::cancelling},
      {reply(200, R"({"data":"1"})"), CancelAnswer::requested, CancelAnswer::refused},
      {reply(200, R"({"data":29})"), CancelAnswer::refused, CancelAnswer::refused},
      {reply(404, "<html>Not Found</html>"), CancelAnswer::notThere, CancelAnswer::notThere},
      {reply(405, ""), CancelAnswer::notThere, CancelAnswer::notThere},
      {reply(200, "<html>"), CancelAnswer::notThere, CancelAnswer::notThere},
      {reply(400, ""), CancelAnswer::refused, CancelAnswer::refused},
      {reply(200, R"({"data":8})"), CancelAnswer::refused, CancelAnswer::refused},
      {reply(200, "[]"), CancelAnswer::notThere, CancelAnswer::refused},
      {reply(500, R"({"data":1})"), CancelAnswer::refused, CancelAnswer::refused},
      {failed, CancelAnswer::refused, CancelAnswer::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.body);
    EXPECT_EQ(readCancelAction(c.r), c.action);
    EXPECT_EQ(readCancelForm(c.r), c.form);
  }
}

TEST(CancelOrder, StatusCountsWhatWasBought) {
  auto s = readBuyOrderStatus(reply(
      200,
      R"({"success":1,"active":0,"purchased":2,"quantity":"5","quantity_remaining":"3","purchases":[]})"));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(s->bought(), 2);
  // Numbers may come bare or quoted, and "purchased" may be absent: 5 ordered less 5 remaining
  // gives 0 bought.
  s = readBuyOrderStatus(
      reply(200, R"({"success":1,"active":1,"quantity":5,"quantity_remaining":5})"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->bought(), 0);
  for (const std::string& body :
       {std::string(R"({"success":8})"),
        std::string(R"({"success":1,"active":2,"quantity":"5","quantity_remaining":"3"})"),
        std::string(R"({"success":1,"active":0,"quantity":"5"})"),
        std::string(R"({"success":1,"active":0,"quantity":"-5","quantity_remaining":"3"})"),
        std::string("<html>")}) {
    EXPECT_FALSE(readBuyOrderStatus(reply(200, body))) << body;
  }
  // The body is complete here; the status 500 alone makes it unreadable.
  EXPECT_FALSE(readBuyOrderStatus(
      reply(500, R"({"success":1,"active":0,"quantity":"5","quantity_remaining":"3"})")));
}

}  // namespace
}  // namespace market
