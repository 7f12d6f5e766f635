#include "orders/trip/order_trip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orders/texts/explain.h"
#include "orders/trip/trip_script.h"

namespace {

using orders::TripEnd;
using orders::TripEventKind;
using namespace trip_script;

const std::string kLimit25 = R"({"success":25,"message":"You cannot place any more buy orders."})";
const std::string kNoMatch42 = R"({"success":42})";

std::string eventText(const orders::TripEvent& e) {
  switch (e.kind) {
    case TripEventKind::replied:
      return "replied " + (e.reply->error ? std::string("error") : std::to_string(e.reply->status));
    case TripEventKind::confirmRepeat:
      return "repeat " + e.text;
    case TripEventKind::awaitingApproval:
      return "awaiting";
    case TripEventKind::stillAwaiting:
      return "left " + std::to_string(e.number);
    case TripEventKind::backoff:
      return "backoff " + std::to_string(e.number);
    case TripEventKind::backoffLeft:
      return "backoff left " + std::to_string(e.number);
    case TripEventKind::lookingUp:
      return "look";
    case TripEventKind::lookedUp:
      return e.error ? "looked error" : "looked " + e.text;
    case TripEventKind::cancelling:
      return "cancelling " + e.text;
    case TripEventKind::cancelGone:
      return "gone " + e.text + " " + std::to_string(e.number);
    case TripEventKind::cancelUnconfirmed:
      return "unconfirmed " + e.text;
    case TripEventKind::reordering:
      return "reordering " + std::to_string(e.number);
  }
  return "?";
}

struct Case {
  std::string name;
  std::vector<market::Reply> replies;
  Looks looks;
  std::vector<std::string> events;
  TripEnd end;
  std::string status;  // column D
  std::string result;  // column E
  std::vector<std::int64_t> waits;
  int interruptAt = -1;
  int failuresBefore = 0;
  int failuresAfter = 0;
  std::int64_t confirmWait = 300;
};

TEST(OrderTrip, DecidesEachWayAnOrderCanGo) {
  const std::string r = "replied 200";
  const std::string repeat = std::string("repeat ") + kConfirmId;
  const util::Error lookFailed = util::makeError("查询“我的求购”失败: HTTP 429");
  const std::string msg29 = R"({"success":29,"message":"active"})";
  const std::string msg8 = R"({"success":8})";
  const std::vector<Case> cases{
      {"placed at once",
       {answer(200, kPlaced)},
       {},
       {r},
       TripEnd::placed,
       "下单成功",
       kPlaced,
       {2000}},
      {"approval approved",
       {answer(406, kNeed), answer(406, kNeed), answer(200, kPlaced)},
       {},
       {"replied 406", "awaiting", repeat, repeat, r},
       TripEnd::placed,
       "下单成功",
       kPlaced,
       {2000, 100, 100}},
      {"approval timed out: the last reply that asked for it stays",
       {answer(406, kNeed), answer(406, kNeed), answer(406, kNeed), answer(406, kNeed)},
       {},
       {"replied 406", "awaiting", repeat, "left 2", repeat, "left 1", repeat},
       TripEnd::approvalTimedOut,
       "下单失败",
       kNeed + std::string("（等待手机确认超时，3 秒）"),
       {2000, 1000, 1000, 1000},
       -1,
       0,
       0,
       3},
      {"approval declined in the app",
       {answer(406, kNeed), answer(200, kDeclined)},
       {},
       {"replied 406", "awaiting", repeat, r},
       TripEnd::declinedInApp,
       "下单失败",
       kDeclined + std::string("（已在手机应用中拒绝，订单未创建）"),
       {2000, 100}},
      {"the order limit during the wait is no decline",
       {answer(406, kNeed), answer(200, kLimit25)},
       {},
       {"replied 406", "awaiting", repeat, r},
       TripEnd::refusedByReply,
       "下单失败",
       kLimit25 + std::string("（求购订单数量已达上限，success 25）"),
       {2000, 100}},
      {"no match during the wait is no decline",
       {answer(200, kNeed), answer(200, kNoMatch42)},
       {},
       {r, "awaiting", repeat, r},
       TripEnd::refusedByReply,
       "下单失败",
       kNoMatch42 + std::string("（市场找不到相符的内容，success 42）"),
       {2000, 100}},
      {"a plain failure with an error status during the wait is no decline",
       {answer(406, kNeed), answer(500, R"({"success":2})")},
       {std::vector<market::MyBuyOrder>{}},
       {"replied 406", "awaiting", repeat, "replied 500", "look", "looked "},
       TripEnd::unclearNotFound,
       "下单失败",
       R"({"success":2}（结果不明，HTTP 500，“我的求购”中没有这笔订单）)",
       {2000, 100}},
      {"success 2 to the first post is a refusal, not a decline",
       {answer(200, kDeclined)},
       {},
       {r},
       TripEnd::refusedByReply,
       "下单失败",
       kDeclined + std::string("（市场拒绝，success 2）"),
       {2000}},
      {"confirmWait 0 does not wait",
       {answer(406, kNeed)},
       {},
       {"replied 406"},
       TripEnd::noApprovalWait,
       "下单失败",
       kNeed + std::string("（需要在手机上确认，confirmWait 为 0，不等待）"),
       {2000},
       -1,
       0,
       0,
       0},
      {"a network failure while awaiting approval is waited out",
       {answer(406, kNeed), networkError(false), answer(200, kPlaced)},
       {},
       {"replied 406", "awaiting", repeat, "replied error", repeat, r},
       TripEnd::placed,
       "下单成功",
       kPlaced,
       {2000, 100, 100}},
      {"429 twice then accepted",
       {answer(429, ""), answer(429, ""), answer(200, kPlaced)},
       {},
       {"replied 429", "backoff 1", "replied 429", "backoff 2", "backoff left 1", r},
       TripEnd::placed,
       "下单成功",
       kPlaced,
       {2000, 1000, 1000, 1000}},
      {"still limited after every backoff stops the run",
       {answer(429, ""), answer(200, R"({"success":84})"), answer(429, "")},
       {},
       {"replied 429", "backoff 1", r, "backoff 2", "backoff left 1", "replied 429"},
       TripEnd::stillLimited,
       "下单失败",
       "HTTP 429" + std::string("（请求过于频繁，HTTP 429）"),
       {2000, 1000, 1000, 1000}},
      {"an expired session stops the run",
       {answer(200, "<script>g_steamID = false;</script>")},
       {},
       {r},
       TripEnd::sessionEnded,
       "下单失败",
       "<script>g_steamID = false;</script>" + std::string("（登录已失效）"),
       {2000}},
      {"a mismatched session stops the run",
       {answer(200, "[]")},
       {},
       {r},
       TripEnd::sessionEnded,
       "下单失败",
       "[]" + std::string("（sessionid 与登录会话不一致，回复 []）"),
       {2000}},
      {"unclear, then found among the account's orders",
       {answer(200, msg8)},
       {std::vector{mine("Fracture Case", 110, 2, "5000000001")}},
       {r, "look", "looked 5000000001"},
       TripEnd::unclearFound,
       "下单成功",
       msg8 + "（已在“我的求购”中找到该订单，buy_orderid=5000000001）",
       {2000}},
      {"unclear, not found: another price, quantity, app or wallet currency is not the order",
       {answer(502, "<html>Bad Gateway</html>")},
       {std::vector{mine("Fracture Case", 111, 2, "1"), mine("Fracture Case", 110, 3, "2"),
                    mine("Revolution Case", 110, 2, "3"), mine("Fracture Case", 110, 2, "4", 570),
                    mine("Fracture Case", 110, 2, "5", 730, 23)}},
       {"replied 502", "look", "looked "},
       TripEnd::unclearNotFound,
       "下单失败",
       "<html>Bad Gateway</html>" + std::string("（结果不明，HTTP 502，“我的求购”中没有这笔订单）"),
       {2000}},
      {"unclear, found: the order of app 730 in the wallet's currency",
       {answer(200, msg8)},
       {std::vector{mine("Fracture Case", 110, 2, "6", 570, 1),
                    mine("Fracture Case", 110, 2, "7", 730, 1)}},
       {r, "look", "looked 7"},
       TripEnd::unclearFound,
       "下单成功",
       msg8 + "（已在“我的求购”中找到该订单，buy_orderid=7）",
       {2000}},
      {"unclear, the look meets the login page: the run stops",
       {answer(200, msg8)},
       {util::makeError(util::ErrorKind::notLoggedIn, "查询“我的求购”失败: 登录已失效")},
       {r, "look", "looked error"},
       TripEnd::uncheckedLoggedOut,
       "下单失败",
       msg8 + "（结果不明，success 8，登录已失效，无法核实）",
       {2000}},
      {"29, the look meets the login page: the run stops",
       {answer(200, msg29)},
       {util::makeError(util::ErrorKind::notLoggedIn, "查询“我的求购”失败: 登录已失效")},
       {r, "look", "looked error"},
       TripEnd::uncheckedLoggedOut,
       "下单失败",
       msg29 + "（已有该物品的求购，success 29，登录已失效，无法核实）",
       {2000}},
      {"unclear after sending, the look fails",
       {networkError(true)},
       {lookFailed},
       {"replied error", "look", "looked error"},
       TripEnd::unclearUnchecked,
       "下单失败",
       "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": "
       "refused（结果不明，连接在回复前中断，无法核实，请到“我的求购”查看）",
       {2000}},
      {"29 with the same order there",
       {answer(200, msg29)},
       {std::vector{mine("Fracture Case", 110, 2, "5000000002")}},
       {r, "look", "looked 5000000002"},
       TripEnd::existingSame,
       "下单成功",
       msg29 + "（该订单此前已存在，buy_orderid=5000000002）",
       {2000}},
      {"29 with another price there",
       {answer(200, msg29)},
       {std::vector{mine("Fracture Case", 120, 2, "5000000003")}},
       {r, "look", "looked "},
       TripEnd::existingOther,
       "下单失败",
       msg29 + "（已有该物品价格或数量不同的求购，需先取消；config.txt 中设 replaceOrders: true "
               "可由程序取消它并按本行重新下单）",
       {2000}},
      {"29 with nothing there",
       {answer(200, msg29)},
       {std::vector<market::MyBuyOrder>{}},
       {r, "look", "looked "},
       TripEnd::existingNone,
       "下单失败",
       msg29 + std::string("（已有该物品的求购，success 29）"),
       {2000}},
      {"network error, the first in a row",
       {networkError(false)},
       {},
       {"replied error"},
       TripEnd::refusedByReply,
       "下单失败",
       "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": refused" +
           std::string("（网络错误，请求未发出）"),
       {2000},
       -1,
       0,
       1},
      {"network error, the third in a row stops the run",
       {networkError(false)},
       {},
       {"replied error"},
       TripEnd::networkKeepsFailing,
       "下单失败",
       "网络错误: Post \"https://steamcommunity.com/market/createbuyorder/\": refused" +
           std::string("（连续 3 次网络错误，请求未发出）"),
       {2000},
       -1,
       2,
       3},
      {"a request that went out ends a run of network errors",
       {answer(200, kPlaced)},
       {},
       {r},
       TripEnd::placed,
       "下单成功",
       kPlaced,
       {2000},
       -1,
       2,
       0},
      {"interrupt during the pause: nothing is sent",
       {},
       {},
       {},
       TripEnd::interrupted,
       "",
       "",
       {2000},
       0},
      {"abort of the first request: nothing went out",
       {aborted()},
       {},
       {},
       TripEnd::interrupted,
       "",
       "",
       {2000}},
      {"interrupt during the approval wait",
       {answer(406, kNeed)},
       {},
       {"replied 406", "awaiting"},
       TripEnd::approvalStopped,
       "下单失败",
       kNeed + std::string("（已停止等待手机确认）"),
       {2000, 100},
       1},
      {"abort of a repeat while awaiting approval",
       {answer(406, kNeed), aborted()},
       {},
       {"replied 406", "awaiting", repeat},
       TripEnd::approvalAborted,
       "下单失败",
       kNeed + std::string("（已停止等待手机确认）"),
       {2000, 100}},
      {"interrupt during a backoff: the row stays as it was",
       {answer(429, "")},
       {},
       {"replied 429", "backoff 1"},
       TripEnd::interrupted,
       "",
       "",
       {2000, 1000},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orders::RunOptions options;
    options.intervalSeconds = 2.7;
    options.confirmWaitSeconds = c.confirmWait;
    options.timings.confirmRepeatMillis = c.confirmWait == 3 ? 1000 : 100;
    options.timings.countdownStepSeconds = 1;
    options.timings.backoffSeconds = {1, 2};
    orders::OrderRow row{1, "Fracture Case", 1.1, 2, 220};
    ScriptedMarket market(c.replies, c.looks);
    FakeClock clock(c.interruptAt);
    orders::TripState state{c.failuresBefore};
    std::vector<std::string> events;
    const orders::TripOutcome outcome =
        orders::runTrip(market, clock, options, state, row,
                        [&events](const orders::TripEvent& e) { events.push_back(eventText(e)); });

    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(market.posted.size(), c.replies.size());
    EXPECT_EQ(market.looks, c.looks.size());
    // No interrupt came before a look: it gets the full time limit.
    for (std::chrono::milliseconds limit : market.lookLimits) {
      EXPECT_EQ(limit, market::requestTimeLimit);
    }
    EXPECT_EQ(clock.waits, c.waits);
    EXPECT_EQ(state.networkFailuresInARow, c.failuresAfter);
    const orders::RowOutcome rowResult = orders::rowOutcome(outcome, row, options);
    EXPECT_EQ(rowResult.status(), c.status);
    EXPECT_EQ(rowResult.result, c.result);
    EXPECT_EQ(rowResult.stopsRun,
              c.end == TripEnd::sessionEnded || c.end == TripEnd::uncheckedLoggedOut ||
                  c.end == TripEnd::stillLimited || c.end == TripEnd::networkKeepsFailing);
    EXPECT_EQ(rowResult.failed(), c.status == "下单失败");
    // The first post carries no confirmation id; every later one carries the id asked for.
    for (std::size_t i = 0; i < market.posted.size(); ++i) {
      const market::BuyOrder& order = market.posted[i];
      EXPECT_EQ(order.marketHashName, "Fracture Case");
      EXPECT_EQ(order.priceTotal, 220);
      EXPECT_EQ(order.quantity, 2);
      const bool awaiting = i > 0 && c.replies[0].body == kNeed;
      EXPECT_EQ(order.confirmationId, awaiting ? kConfirmId : "") << i;
    }
  }
}

}  // namespace
