#include "orders/steps/reprice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/rows/replaced_order.h"
#include "orders/steps/cancel_row.h"
#include "orders/trip/trip_script.h"

namespace {

using trip_script::answer;
using trip_script::FakeClock;
using trip_script::ScriptedMarket;

market::Reply state(int active, int quantity, int remaining) {
  return answer(200, R"({"success":1,"active":)" + std::to_string(active) +
                         R"(,"purchased":0,"quantity":")" + std::to_string(quantity) +
                         R"(","quantity_remaining":")" + std::to_string(remaining) + R"("})");
}

const std::string kOld = "7400000099";
const std::string k29 = R"({"success":29,"message":"You already have an active buy order"})";
const std::string kPlaced = R"({"success":1,"buy_orderid":"7400000100"})";

market::MyBuyOrder old(std::int64_t quantity, std::int64_t remaining) {
  market::MyBuyOrder o;
  o.hashName = "Fracture Case";
  o.priceCents = 150;
  o.quantity = quantity;
  o.quantityRemaining = remaining;
  o.buyOrderId = kOld;
  return o;
}

struct RepriceCase {
  std::string name;
  market::MyBuyOrder listed;            // the item's order the look after 29 shows
  std::vector<market::Reply> cancels;   // the form's reply, then the mutation's
  std::vector<market::Reply> statuses;  // getbuyorderstatus, look after look
  std::vector<std::string> calls;       // after the first post and its look
  std::string status;                   // column D
  std::string result;                   // column E, or a part of it
  std::vector<std::int64_t> kept;       // the bought-in-all of each step kept
  bool keepFails = false;
  int interruptAt = -1;
  std::int64_t boughtBefore = 0;                // the row's replaced orders bought this many
  std::vector<market::MyBuyOrder> lookAfter{};  // the account's orders when no state is readable
};

const std::string action = "cancel action " + kOld;
const std::string form = "cancel form " + kOld;
const std::string status = "status " + kOld;

// A row of 3 Fracture Case at 1.10 meets success 29 and the item's order at 1.50; replaceOrders
// is on. What is cancelled, looked at, kept and ordered, and what the row reads.
TEST(Reprice, CancelsConfirmsThenOrdersWhatIsLeft) {
  const std::string note0 = orders::replacedOrderNote(kOld, 0);
  const std::vector<RepriceCase> cases{
      {"nothing bought: the whole quantity anew",
       old(3, 3),
       {answer(200, R"({"success":1})")},
       {state(0, 3, 3)},
       {form, status, "post 3"},
       "下单成功",
       note0 + "；" + kPlaced,
       {0}},
      {"part bought: the new order leaves it out",
       old(3, 2),
       {answer(200, R"({"success":1})")},
       {state(0, 3, 2)},
       {form, status, "post 2"},
       "下单成功",
       orders::replacedOrderNote(kOld, 1) + "；" + kPlaced,
       {1}},
      {"all bought: no new order",
       old(5, 2),
       {answer(200, R"({"success":1})")},
       {state(0, 5, 1)},
       {form, status},
       "下单成功",
       orders::replacedOrderNote(kOld, 3) + "：旧订单已买满本行的数量，无需新订单",
       {}},
      {"a fill racing the cancel: the cancel refused, the state counts the fill",
       old(3, 3),
       {answer(200, R"({"success":29})")},
       {state(0, 3, 1)},
       {form, status, "post 1"},
       "下单成功",
       orders::replacedOrderNote(kOld, 2) + "；" + kPlaced,
       {2}},
      {"the form answers 40: still cancelling, then gone",
       old(3, 3),
       {answer(200, R"({"success":40})")},
       {state(1, 3, 3), state(0, 3, 3)},
       {form, status, status, "post 3"},
       "下单成功",
       note0 + "；" + kPlaced,
       {0}},
      {"the form not there: the query API's mutation",
       old(3, 3),
       {answer(404, "<html>Not Found</html>"), answer(200, R"({"data":1})")},
       {state(0, 3, 3)},
       {form, action, status, "post 3"},
       "下单成功",
       note0 + "；" + kPlaced,
       {0}},
      {"the form answered by the single-page site's shell: the mutation, an EResult",
       old(3, 3),
       {answer(200, "<html><div id=\"application_root\"></div></html>"),
        answer(200, R"({"data":29})")},
       {state(1, 3, 3)},
       {form, action, status},
       "下单失败",
       "取消它未能确认",
       {}},
      {"the form not there, the mutation an empty 400: refused",
       old(3, 3),
       {answer(405, ""), answer(400, "")},
       {state(1, 3, 3)},
       {form, action, status},
       "下单失败",
       "取消它未能确认",
       {}},
      {"the form's [] (a session id of another login): refused, no mutation",
       old(3, 3),
       {answer(200, "[]")},
       {state(1, 3, 3)},
       {form, status},
       "下单失败",
       "取消它未能确认",
       {}},
      {"neither there: the order's state still decides",
       old(3, 3),
       {answer(404, "<html>Not Found</html>"), answer(404, "<html>Not Found</html>")},
       {state(1, 3, 3), state(0, 3, 3)},
       {form, action, status, status, "post 3"},
       "下单成功",
       note0 + "；" + kPlaced,
       {0}},
      {"still active after every look: unconfirmed, no new order",
       old(3, 3),
       {answer(200, R"({"success":1})")},
       {state(1, 3, 3), state(1, 3, 3), state(1, 3, 3)},
       {form, status, status, status},
       "下单失败",
       "取消它未能确认，没有下新订单",
       {}},
      {"a refused cancel whose order stays active: one look, no new order",
       old(3, 3),
       {answer(200, R"({"success":2})")},
       {state(1, 3, 3)},
       {form, status},
       "下单失败",
       "取消它未能确认",
       {}},
      {"no state readable, the order gone from the account's: no count, no new order",
       old(3, 3),
       {answer(200, R"({"success":1})")},
       {answer(500, ""), answer(200, "<html>"), answer(200, R"({"success":8})")},
       {form, status, status, status, "look"},
       "下单失败",
       "无法读取它已买的数量",
       {}},
      {"no state readable, the order still listed: unconfirmed",
       old(3, 3),
       {answer(200, R"({"success":1})")},
       {},
       {form, status, status, status, "look"},
       "下单失败",
       "取消它未能确认",
       {},
       false,
       -1,
       0,
       {old(3, 3)}},
      {"an interrupt while looking: unconfirmed, no new order",
       old(3, 3),
       {answer(200, R"({"success":1})")},
       {state(1, 3, 3)},
       {form, status},
       "下单失败",
       "取消它未能确认",
       {},
       false,
       1},
      {"the step cannot be kept: no new order, the run stops",
       old(3, 3),
       {answer(200, R"({"success":1})")},
       {state(0, 3, 3)},
       {form, status},
       "下单失败",
       note0 + "：结果日志无法写入，没有下新订单",
       {},
       true},
      {"a row replaced before: what both bought counts",
       old(2, 2),
       {answer(200, R"({"success":1})")},
       {state(0, 2, 1)},
       {form, status, "post 1"},
       "下单成功",
       orders::replacedOrderNote(kOld, 2) + "；" + kPlaced,
       {2},
       false,
       -1,
       1},
  };
  for (const RepriceCase& c : cases) {
    SCOPED_TRACE(c.name);
    orders::RunOptions options;
    options.intervalSeconds = 2;
    options.replaceOrders = true;
    options.timings.cancelLooks = 3;
    options.timings.cancelLookMillis = 500;
    orders::OrderRow row{1, "Fracture Case", 1.1, 3 - c.boughtBefore, 110 * (3 - c.boughtBefore)};
    if (c.boughtBefore > 0) {
      row.boughtBefore = c.boughtBefore;
      row.replacedId = "7400000050";
    }
    std::vector<util::Result<std::vector<market::MyBuyOrder>>> looks{
        std::vector<market::MyBuyOrder>{c.listed}};
    if (c.statuses.empty() || c.name.find("no state") != std::string::npos) {
      looks.push_back(c.lookAfter);
    }
    ScriptedMarket market({answer(200, k29), answer(200, kPlaced)}, looks, c.cancels, c.statuses);
    FakeClock clock(c.interruptAt);
    orders::TripState tripState;
    const orders::TripOutcome first = orders::runTrip(market, clock, options, tripState, row, {});
    ASSERT_EQ(first.end, orders::TripEnd::existingOther);
    ASSERT_TRUE(first.other);
    std::vector<std::int64_t> kept;
    std::vector<std::size_t> callsAtKeep;
    const orders::RepriceStep keep = [&](const std::string& id, std::int64_t bought) {
      EXPECT_EQ(id, kOld);
      kept.push_back(bought);
      callsAtKeep.push_back(market.calls.size());
      return !c.keepFails;
    };
    const orders::RepriceOutcome reprice =
        orders::replaceOrder(market, clock, options, tripState, row, *first.other, {}, keep);
    const orders::RowOutcome outcome = orders::repriceRowOutcome(reprice, first, row, options);

    std::vector<std::string> calls(market.calls.begin() + 2, market.calls.end());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(outcome.status(), c.status);
    EXPECT_NE(outcome.result.find(c.result), std::string::npos) << outcome.result;
    EXPECT_EQ(kept, c.keepFails ? std::vector<std::int64_t>{0} : c.kept);
    // The step is kept after the old order is confirmed gone and before the new order goes.
    for (std::size_t at : callsAtKeep) {
      EXPECT_EQ(market.calls[at - 1], status);
    }
    EXPECT_EQ(outcome.stopsRun, c.keepFails);
    for (std::size_t i = 1; i < market.posted.size(); ++i) {
      EXPECT_EQ(market.posted[i].priceTotal, 110 * market.posted[i].quantity);
    }
  }
}

// A 取消 row: the id column E names, else the item's order among the account's.
TEST(CancelRow, CancelsTheRowsOrderOrSaysThereIsNone) {
  struct Case {
    std::string name;
    std::string idInE;
    std::vector<util::Result<std::vector<market::MyBuyOrder>>> looks;
    std::vector<market::Reply> statuses;
    std::vector<std::string> calls;
    orders::OutcomeKind kind;
    std::string result;
  };
  const util::Error loggedOut = util::makeError(util::ErrorKind::notLoggedIn, "登录已失效");
  const std::vector<Case> cases{
      {"the id in column E",
       kOld,
       {},
       {state(0, 3, 2)},
       {form, status},
       orders::OutcomeKind::cancelled,
       "已取消订单 buy_orderid=" + kOld + "，它已买到 1 个（共 3 个）"},
      {"no id: the item's order among the account's",
       "",
       {std::vector<market::MyBuyOrder>{old(3, 3)}},
       {state(0, 3, 3)},
       {"look", form, status},
       orders::OutcomeKind::cancelled,
       "已取消订单 buy_orderid=" + kOld + "，它已买到 0 个（共 3 个）"},
      {"no active order for the item",
       "",
       {std::vector<market::MyBuyOrder>{}},
       {},
       {"look"},
       orders::OutcomeKind::cancelled,
       "“我的求购”中没有该物品的有效订单，无需取消"},
      {"the account's orders unreadable: D stays 取消",
       "",
       {loggedOut},
       {},
       {"look"},
       orders::OutcomeKind::cancelFailed,
       "无法查询“我的求购”"},
      {"a group link without an id: not known which order, nothing asked",
       "",
       {},
       {},
       {},
       orders::OutcomeKind::cancelFailed,
       "C 列是物品组的链接"},
      {"a cancel never confirmed: D stays 取消",
       kOld,
       {std::vector<market::MyBuyOrder>{old(3, 3)}},
       {state(1, 3, 3), state(1, 3, 3)},
       {form, status, status},
       orders::OutcomeKind::cancelFailed,
       "未能确认订单 buy_orderid=" + kOld + " 已取消"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orders::RunOptions options;
    options.timings.cancelLooks = 2;
    const std::string item =
        c.name.find("group") != std::string::npos ? "G1802202E3004" : "Fracture Case";
    ScriptedMarket market({}, c.looks, {answer(200, R"({"success":1})")}, c.statuses);
    FakeClock clock(-1);
    const orders::RowOutcome outcome =
        orders::cancelRowOn(market, clock, options, orders::CancelRow{4, item, c.idInE}, {});
    EXPECT_EQ(market.calls, c.calls);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_NE(outcome.result.find(c.result), std::string::npos) << outcome.result;
    EXPECT_EQ(outcome.status(), c.kind == orders::OutcomeKind::cancelled ? "已取消" : "取消");
    EXPECT_EQ(outcome.stopsRun, c.name.find("unreadable") != std::string::npos);
    EXPECT_TRUE(market.posted.empty());
  }
}

// Column E's note on a replaced order reads back; other texts do not pass for it.
TEST(ReplacedOrder, NoteReadsBackAndIdsAreFound) {
  const std::string note = orders::replacedOrderNote("7400000099", 12) + "；{\"success\":1}";
  const auto read = orders::readReplacedOrderNote(note);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "7400000099");
  EXPECT_EQ(read->bought, 12);
  for (const std::string& other :
       {std::string("已取消旧订单（buy_orderid=，已买 1 个）"),
        std::string("已取消旧订单（buy_orderid=74，已买 x 个）"), std::string("下单成功"),
        std::string(" ") + orders::replacedOrderNote("1", 1)}) {
    EXPECT_FALSE(orders::readReplacedOrderNote(other)) << other;
  }
  EXPECT_EQ(orders::orderIdIn(R"({"success":1,"buy_orderid":"7400000001"})"), "7400000001");
  EXPECT_EQ(orders::orderIdIn(note + R"(；{"buy_orderid":"7400000100"})"), "7400000100");
  EXPECT_EQ(orders::orderIdIn("（该订单此前已存在，buy_orderid=7400000003）"), "7400000003");
  EXPECT_EQ(orders::orderIdIn(R"({"success":29})"), "");
}

}  // namespace
