#pragma once

// End to end against the stand-in market: what a row's words and the market's replies may move,
// counted with the market model's own orders. Runs killed at random moments during a
// replacement, a place and a cancel, each followed by a rerun; a status reply that contradicts
// the look just made. The cases run with the Linux executable (e2e_plan_safety_posix_test.cpp)
// and with the Windows one under Wine (e2e_wine_plan_safety_posix_test.cpp).

#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/e2e_orders_manage_cases.h"

namespace e2e {

// One order as the market model holds it after a run, from its seed and its events.
struct ModelOrder {
  std::string item;
  long long quantity = 0;
  long long bought = 0;
  bool cancelled = false;
  bool active() const { return !cancelled && bought < quantity; }
};

class PlanSafetyCases : public OrdersManageCases {
 protected:
  // The model's orders: the seeded ones as `seeded` gives them, then those it created; each with
  // what its events say it bought and whether it was cancelled.
  static std::map<std::string, ModelOrder> modelOrders(const testsupport::StandIn& market,
                                                       std::map<std::string, ModelOrder> seeded) {
    std::map<std::string, ModelOrder> orders = std::move(seeded);
    for (const auto& created : market.createdOrders()) {
      orders[created.buyOrderId] = ModelOrder{created.hashName, created.quantity, 0, false};
    }
    for (const auto& e : market.marketEvents()) {
      const auto id = e.fields.find("buy_orderid");
      if (id == e.fields.end() || !orders.count(id->second)) {
        continue;
      }
      ModelOrder& order = orders[id->second];
      const auto bought = e.fields.find("bought");
      if ((e.event == "filled" || e.event == "cancelled" || e.event == "statusLooked") &&
          bought != e.fields.end()) {
        order.bought = std::max(order.bought, std::stoll(bought->second));
      }
      order.cancelled = order.cancelled || e.event == "cancelled";
    }
    return orders;
  }

  // What the item's orders bought, plus what its active ones still want.
  static long long boughtAndWanted(const std::map<std::string, ModelOrder>& orders,
                                   const std::string& item) {
    long long n = 0;
    for (const auto& [id, order] : orders) {
      if (order.item == item) {
        n += order.bought + (order.active() ? order.quantity - order.bought : 0);
      }
    }
    return n;
  }

  // The item's active orders' ids.
  static std::vector<std::string> activeIds(const std::map<std::string, ModelOrder>& orders,
                                            const std::string& item) {
    std::vector<std::string> ids;
    for (const auto& [id, order] : orders) {
      if (order.item == item && order.active()) {
        ids.push_back(id);
      }
    }
    return ids;
  }

  // A replacement (the old order wants 2 and bought 1; the row asks 2 at another price; a fill
  // may race the cancel), a new order and a 取消 row, killed (SIGKILL) at a random moment within
  // a whole run's time and run again: for every item what was bought and what is still wanted
  // stay within the row's quantity, and each row's D and E say what the market holds.
  void killedAtRandomThenRerun(int runs) {
    writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
    const std::string journalPath = "work/配置表.xlsx.journal";
    std::mt19937 random(20270104);
    long long wholeRunMillis = 0;
    for (int i = -1; i < runs; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      const int racingFill = i < 0 ? 0 : i % 2;
      market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                                 seededOrder("7600000001", "Fracture Case", 40, 2, 1), ",",
                                 seededOrder("7600000002", "Snakebite Case", 40, 2, 2),
                                 R"(],"items":{"Fracture Case":{"fillBeforeCancel":)",
                                 std::to_string(racingFill), "}}}"})));
      std::map<std::string, ModelOrder> seeded{
          {"7600000001", ModelOrder{"Fracture Case", 2, 1, false}},
          {"7600000002", ModelOrder{"Snakebite Case", 2, 0, false}}};
      writeWorkbook(R"([[0.5, 2, "Fracture Case"], [0.6, 1, "Revolution Case"],
                        [1, 1, "Snakebite Case", "取消"]])");
      std::filesystem::remove(dir_.file(journalPath));
      const auto started = std::chrono::steady_clock::now();
      const auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
      };
      std::string killedOut;
      if (i < 0) {
        // A whole run first: how long the kills may wait.
        auto whole = run(market);
        ASSERT_EQ(whole.exitStatus, 0) << whole.out;
        wholeRunMillis = since();
      } else {
        const long long killAt = std::uniform_int_distribution<long long>(
            0, wholeRunMillis + wholeRunMillis / 10)(random);
        SCOPED_TRACE("killed after " + std::to_string(killAt) + " ms");
        testsupport::ProcessSpec spec = processSpec(market, "\n");
        spec.signalNumber = SIGKILL;
        spec.signalWhen = [&] { return since() >= killAt; };
        killedOut = testsupport::runProcess(spec).out;
        const auto afterKill = modelOrders(market, seeded);
        EXPECT_LE(boughtAndWanted(afterKill, "Fracture Case"), 2) << killedOut;
        EXPECT_LE(boughtAndWanted(afterKill, "Revolution Case"), 1) << killedOut;
        auto rerun = run(market);
        ASSERT_EQ(rerun.exitStatus, 0) << rerun.out;
        killedOut += "\n--- rerun ---\n" + rerun.out;
      }
      const auto orders = modelOrders(market, seeded);
      EXPECT_LE(boughtAndWanted(orders, "Fracture Case"), 2) << killedOut;
      EXPECT_EQ(boughtAndWanted(orders, "Revolution Case"), 1) << killedOut;
      EXPECT_TRUE(activeIds(orders, "Snakebite Case").empty()) << killedOut;
      const auto rows = readWorkbook();
      ASSERT_EQ(rows.size(), 3u);
      // The replaced row: its new order for what the old one left, named in E.
      EXPECT_EQ(cell(rows, 0, 3), "下单成功") << cell(rows, 0, 4) << "\n" << killedOut;
      const auto fracture = activeIds(orders, "Fracture Case");
      const long long oldBought = orders.at("7600000001").bought;
      if (oldBought >= 2) {
        EXPECT_TRUE(fracture.empty());
      } else {
        ASSERT_EQ(fracture.size(), 1u) << killedOut;
        EXPECT_EQ(orders.at(fracture[0]).quantity, 2 - oldBought);
        EXPECT_NE(cell(rows, 0, 4).find(fracture[0]), std::string::npos) << cell(rows, 0, 4);
        EXPECT_EQ(boughtAndWanted(orders, "Fracture Case"), 2);
      }
      const auto revolution = activeIds(orders, "Revolution Case");
      ASSERT_EQ(revolution.size(), 1u);
      EXPECT_EQ(cell(rows, 1, 3), "下单成功");
      EXPECT_NE(cell(rows, 1, 4).find(revolution[0]), std::string::npos) << cell(rows, 1, 4);
      EXPECT_EQ(cell(rows, 2, 3), "已取消") << cell(rows, 2, 4);
      EXPECT_FALSE(std::filesystem::exists(dir_.file(journalPath)));
    }
  }

  // The old order's status contradicts the look made just before the cancel: the way that
  // orders less is taken, and E says so. Two kinds: the status says less bought than the look
  // (the row of 2 gets 1, not 2), and more than the order held (nothing is ordered, nothing
  // said bought; the row waits for the trader, also on a rerun).
  void statusContradictsTheLook() {
    writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
    {
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                                 seededOrder("7600000011", "Fracture Case", 40, 2, 1),
                                 R"(],"items":{"Fracture Case":{"statusClaims":)"
                                 R"({"quantity":"2","quantity_remaining":"9"}}}})"})));
      writeWorkbook(R"([[0.5, 2, "Fracture Case"]])");
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(createdFor(market, "Fracture Case"), (std::vector<long long>{1})) << r.out;
      const auto rows = readWorkbook();
      EXPECT_EQ(cell(rows, 0, 3), "下单成功");
      EXPECT_NE(cell(rows, 0, 4)
                    .find("旧订单的状态与刚才的查看不符（查看：已买 1 个，共 2 个；"
                          "状态：已买 0 个，共 2 个），按已买较多的计"),
                std::string::npos)
          << cell(rows, 0, 4);
    }
    {
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                                 seededOrder("7600000012", "Fracture Case", 40, 1, 1),
                                 R"(],"items":{"Fracture Case":{"statusClaims":)"
                                 R"({"quantity":"100","quantity_remaining":"0"}}}})"})));
      writeWorkbook(R"([[0.5, 2, "Fracture Case"]])");
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        auto r = run(market);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(market.createdOrders().empty()) << r.out;
        const auto rows = readWorkbook();
        EXPECT_EQ(cell(rows, 0, 3), "下单失败") << cell(rows, 0, 4);
        EXPECT_NE(cell(rows, 0, 4).find("不符"), std::string::npos) << cell(rows, 0, 4);
        EXPECT_EQ(cell(rows, 0, 4).find("无需新订单"), std::string::npos) << cell(rows, 0, 4);
      }
    }
  }

  // A word in D the tool does not know: nothing is sent for the row, not even with replaceOrders
  // on and an order of the item there; D keeps the word and E names the words known, a
  // cancel-like word told to write 取消.
  void unknownWordsInD() {
    writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                               seededOrder("7600000021", "Fracture Case", 40, 2, 2), "]}"})));
    writeWorkbook(R"([[0.5, 2, "Fracture Case", "撤单"], [0.6, 1, "Revolution Case", "cancel"],
                      [0.7, 1, "Recoil Case", "已下单"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(market.createdOrders().empty()) << r.out;
    EXPECT_EQ(eventsFor(market, "cancelRequested", "7600000021"), 0u);
    const auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 3u);
    const std::string known = "D 列只能是 空、下单失败、下单成功、取消、已取消";
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NE(cell(rows, i, 4).find(known), std::string::npos) << cell(rows, i, 4);
      EXPECT_EQ(cell(rows, i, 4).find("请在 D 列写“取消”") != std::string::npos, i < 2);
    }
    EXPECT_EQ(cell(rows, 0, 3), "撤单");
    EXPECT_EQ(cell(rows, 1, 3), "cancel");
    EXPECT_EQ(cell(rows, 2, 3), "已下单");
    // A rerun sends nothing either.
    auto again = run(market);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_TRUE(market.createdOrders().empty());
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "撤单");
  }
};

}  // namespace e2e
