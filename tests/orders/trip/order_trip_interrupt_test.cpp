// The trip once an interrupt has come while a request was in flight.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orders/texts/explain.h"
#include "orders/trip/order_trip.h"
#include "orders/trip/trip_script.h"

namespace {

using orders::TripEnd;
using namespace trip_script;

// An interrupt that came while a request was in flight: the run ends after this row, so the look
// at the account's orders that settles an unclear reply gets the short limit, and one that runs
// out leaves the row unchecked as any failed look does.
TEST(OrderTrip, LooksUpWithinTheShortLimitOnceInterrupted) {
  const std::string msg8 = R"({"success":8})";
  const std::string msg29 = R"({"success":29,"message":"active"})";
  const util::Error ranOut = util::makeError(
      "查询“我的求购”失败: Get \"https://steamcommunity.com/market/mylistings/?norender=1\": "
      "Operation timed out after 15000 milliseconds with 0 bytes received");
  struct LookCase {
    std::string name;
    std::vector<market::Reply> replies;
    int interruptInPost;
    Looks looks;
    TripEnd end;
    std::string status;
    std::string result;
  };
  const std::vector<LookCase> cases{
      {"unclear, found",
       {answer(200, msg8)},
       0,
       {std::vector{mine("Fracture Case", 110, 2, "5000000001")}},
       TripEnd::unclearFound,
       "下单成功",
       msg8 + "（已在“我的求购”中找到该订单，buy_orderid=5000000001）"},
      {"a failure after sending, the look runs out",
       {networkError(true)},
       0,
       {ranOut},
       TripEnd::unclearUnchecked,
       "下单失败",
       "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": "
       "refused（结果不明，连接在回复前中断，无法核实，请到“我的求购”查看）"},
      {"29, the look runs out",
       {answer(200, msg29)},
       0,
       {ranOut},
       TripEnd::existingUnchecked,
       "下单失败",
       msg29 + "（已有该物品的求购，success 29，无法查询“我的求购”）"},
      {"a repeat awaiting approval comes back unclear",
       {answer(406, kNeed), answer(502, "<html>Bad Gateway</html>")},
       1,
       {std::vector<market::MyBuyOrder>{}},
       TripEnd::unclearNotFound,
       "下单失败",
       "<html>Bad Gateway</html>（结果不明，HTTP 502，“我的求购”中没有这笔订单）"},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    orders::RunOptions options;
    options.timings.confirmRepeatMillis = 100;
    orders::OrderRow row{1, "Fracture Case", 1.1, 2, 220};
    ScriptedMarket market(c.replies, c.looks);
    FakeClock clock(-1);
    market.interrupt = &clock.interrupt;
    market.interruptInPost = c.interruptInPost;
    orders::TripState state;
    const orders::TripOutcome outcome = orders::runTrip(market, clock, options, state, row, {});

    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(market.posted.size(), c.replies.size()) << "no repeat after the interrupt";
    EXPECT_EQ(market.lookLimits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(15)});
    const orders::RowOutcome rowResult = orders::rowOutcome(outcome, row, options);
    EXPECT_EQ(rowResult.status(), c.status);
    EXPECT_EQ(rowResult.result, c.result);
    EXPECT_FALSE(rowResult.stopsRun);
  }
}

}  // namespace
