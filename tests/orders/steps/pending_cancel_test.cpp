// What an earlier run's unfinished cancel of a replaced order comes to, over a scripted market.
#include "orders/steps/pending_cancel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/rows/replace_intent.h"
#include "orders/rows/replaced_order.h"
#include "orders/trip/trip_script.h"

namespace {

using trip_script::answer;
using trip_script::ScriptedMarket;

const std::string kOld = "7400000099";

market::Reply state(int active, int quantity, int remaining) {
  return answer(200, R"({"success":1,"active":)" + std::to_string(active) +
                         R"(,"purchased":0,"quantity":")" + std::to_string(quantity) +
                         R"(","quantity_remaining":")" + std::to_string(remaining) + R"("})");
}

market::MyBuyOrder listed(std::int64_t quantity, std::int64_t remaining) {
  market::MyBuyOrder o;
  o.hashName = "Fracture Case";
  o.quantity = quantity;
  o.quantityRemaining = remaining;
  o.buyOrderId = kOld;
  return o;
}

// An intent's counts: what orders replaced before bought, what the old order bought, its quantity.
struct Seen {
  std::int64_t before = 0;
  std::int64_t bought = 0;
  std::int64_t quantity = 0;
};

struct PendingCase {
  std::string name;
  Seen seen;             // the intent as the earlier run kept it, for kOld
  market::Reply status;  // the old order's status
  std::vector<util::Result<std::vector<market::MyBuyOrder>>> looks;  // when no status reads
  std::int64_t ordered = -1;  // the quantity the row goes on with; -1: it ends here
  std::int64_t before = 0;    // its boughtBefore
  std::string status_{};      // the ended row's column D
  std::string result{};       // a part of the ended row's column E
  bool keepsMark = false;     // the ended row's E keeps the intent's mark
};

// A row of 3 at 1.10 (330 cents) whose old order's cancel an earlier run began.
TEST(PendingCancel, TheMarketSaysWhatTheCancelDidBeforeAnythingIsOrdered) {
  const std::vector<PendingCase> cases{
      {"the cancel took, 1 bought: the row orders 2", {0, 1, 2}, state(0, 2, 1), {}, 2, 1},
      {"the fill raced the cancel: the status's larger count wins",
       {0, 1, 2},
       state(0, 2, 0),
       {},
       1,
       2},
      {"orders replaced before count as well", {1, 0, 2}, state(0, 2, 2), {}, 2, 1},
      {"the cancel never took: the row as before it, the old order met again",
       {1, 1, 2},
       state(1, 2, 1),
       {},
       2,
       1},
      {"all bought: no new order",
       {0, 1, 3},
       state(0, 3, 0),
       {},
       -1,
       0,
       "下单成功",
       orders::replacedOrderNote(kOld, 3) + "：旧订单已买满本行的数量，无需新订单"},
      {"less bought than seen: nothing is ordered, the mark stays",
       {0, 1, 2},
       state(0, 2, 2),
       {},
       -1,
       0,
       "下单失败",
       "的状态与当时所见不符",
       true},
      {"another quantity than seen: nothing is ordered",
       {0, 0, 1},
       state(0, 100, 0),
       {},
       -1,
       0,
       "下单失败",
       "的状态与当时所见不符",
       true},
      {"no status, still among the account's orders: the row as before it",
       {0, 1, 2},
       answer(500, ""),
       {std::vector<market::MyBuyOrder>{listed(2, 1)}},
       3,
       0},
      {"no status, not among the account's orders: nothing is ordered",
       {0, 1, 2},
       answer(500, ""),
       {std::vector<market::MyBuyOrder>{}},
       -1,
       0,
       "下单失败",
       "结果未知；本次无法读取它的状态，没有下单",
       true},
      {"no status, the account's orders unread: nothing is ordered",
       {0, 1, 2},
       answer(500, ""),
       {util::makeError("down")},
       -1,
       0,
       "下单失败",
       "没有下单",
       true},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMarket market({}, c.looks, {}, {c.status});
    orders::OrderRow row;
    row.dataRow = 1;
    row.marketHashName = "Fracture Case";
    row.price = 1.10;
    row.quantity = 3;
    row.priceTotal = 330;
    row.pending = orders::ReplaceIntent{kOld, c.seen.before, c.seen.bought, c.seen.quantity};
    const orders::PendingResolved got = orders::resolvePendingCancel(market, row);
    EXPECT_TRUE(market.posted.empty());
    if (c.ordered >= 0) {
      ASSERT_TRUE(got.row.has_value());
      EXPECT_FALSE(got.ended.has_value());
      EXPECT_EQ(got.row->quantity, c.ordered);
      EXPECT_EQ(got.row->priceTotal, 110 * c.ordered);
      EXPECT_EQ(got.row->boughtBefore, c.before);
      continue;
    }
    ASSERT_TRUE(got.ended.has_value());
    EXPECT_EQ(got.ended->status(), c.status_);
    EXPECT_NE(got.ended->result.find(c.result), std::string::npos) << got.ended->result;
    EXPECT_EQ(orders::readReplaceIntent(got.ended->result).has_value(), c.keepsMark)
        << got.ended->result;
  }
}

TEST(ReplaceIntent, TheMarkReadsBackAnywhereInColumnE) {
  const orders::ReplaceIntent intent{kOld, 2, 1, 3};
  const std::string text = orders::replaceIntentResult(intent, "正在取消旧订单");
  const auto read = orders::readReplaceIntent("前文；" + text + "；后文");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->id, intent.id);
  EXPECT_EQ(read->before, 2);
  EXPECT_EQ(read->bought, 1);
  EXPECT_EQ(read->quantity, 3);
  for (const char* broken : {"[pending-cancel id= before=0 bought=0 of=0]",
                             "[pending-cancel id=1 before=0 bought=0]", "已取消旧订单"}) {
    EXPECT_FALSE(orders::readReplaceIntent(broken).has_value()) << broken;
  }
}

}  // namespace
