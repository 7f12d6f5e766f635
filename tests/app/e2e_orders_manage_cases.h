#pragma once

// End to end against the stand-in market: a row whose item already has an order at another
// price or quantity, with replaceOrders on (the old order cancelled, confirmed gone, the row
// ordered anew for what it left) and off, a run killed between the cancel and the new order, and
// rows that cancel the item's order (取消).
// The cases run with the Linux executable (e2e_orders_manage_posix_test.cpp) and with the
// Windows one under Wine (e2e_wine_posix_test.cpp).

#include <signal.h>

#include <string>
#include <vector>

#include "app/e2e_market_cases.h"
#include "orders/journal/journal_format.h"

namespace e2e {

inline std::string seededOrder(const std::string& id, const std::string& item, int price,
                               int quantity, int remaining) {
  return R"({"buy_orderid":")" + id + R"(","hash_name":)" + jsonText(item) + R"(,"price":)" +
         std::to_string(price) + R"(,"quantity":)" + std::to_string(quantity) +
         R"(,"quantity_remaining":)" + std::to_string(remaining) + "}";
}

inline std::string replacedNote(const std::string& id, int bought) {
  return "已取消旧订单（buy_orderid=" + id + "，已买 " + std::to_string(bought) + " 个）";
}

class OrdersManageCases : public MarketCases {
 protected:
  void SetUp() override {
    env_["BUYORDERS_TEST_CANCEL_LOOK_MS"] = "100";
    MarketCases::SetUp();
  }

  // The quantities of the orders the model created for `item`, in order.
  std::vector<long long> createdFor(const testsupport::StandIn& market, const std::string& item) {
    std::vector<long long> out;
    for (const auto& order : market.createdOrders()) {
      if (order.hashName == item) {
        out.push_back(order.quantity);
      }
    }
    return out;
  }

  // The model's events named `name` for buy order `id`.
  std::size_t eventsFor(const testsupport::StandIn& market, const std::string& name,
                        const std::string& id) {
    std::size_t n = 0;
    for (const auto& e : market.marketEvents()) {
      n += e.event == name && e.fields.count("buy_orderid") && e.fields.at("buy_orderid") == id;
    }
    return n;
  }

  // replaceOrders on, the query API's cancel: nothing bought, part bought, all bought, a fill
  // racing the cancel, a cancel that never takes; two 取消 rows (an order, none) and a 已取消
  // row. Then a rerun skips what is done.
  void repriceAndCancelRows() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(lines(
        {R"({"requireLogin":false,"orders":[)",
         seededOrder("7500000001", "Fracture Case", 40, 3, 3), ",",
         seededOrder("7500000002", "Revolution Case", 40, 4, 3), ",",
         seededOrder("7500000003", "Dreams & Nightmares Case", 40, 5, 1), ",",
         seededOrder("7500000004", "Recoil Case", 40, 3, 3), ",",
         seededOrder("7500000005", "Kilowatt Case", 40, 2, 2), ",",
         seededOrder("7500000006", "Snakebite Case", 40, 2, 2),
         R"(],"items":{"Recoil Case":{"fillBeforeCancel":1},"Kilowatt Case":{"cancelStays":true}}})"})));
    writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
    writeWorkbook(R"([[0.5, 3, "Fracture Case"], [0.6, 4, "Revolution Case"],
                      [0.7, 2, "Dreams & Nightmares Case"], [0.8, 3, "Recoil Case"],
                      [0.9, 2, "Kilowatt Case"], [1, 1, "Snakebite Case", "取消"],
                      [1, 1, "Clutch Case", "取消"], [1, 1, "Gamma Case", "已取消", "earlier"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 8u) << r.out;
    const auto placed = [](const std::string& id) { return acceptedWith(id); };
    // New orders only for what the old ones left, each after its old one was gone.
    EXPECT_EQ(createdFor(market, "Fracture Case"), (std::vector<long long>{3})) << r.out;
    EXPECT_EQ(createdFor(market, "Revolution Case"), (std::vector<long long>{3}));
    EXPECT_EQ(createdFor(market, "Dreams & Nightmares Case"), (std::vector<long long>{}));
    EXPECT_EQ(createdFor(market, "Recoil Case"), (std::vector<long long>{2}));
    EXPECT_EQ(createdFor(market, "Kilowatt Case"), (std::vector<long long>{}));
    const auto ids = market.createdOrders();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(cell(rows, 0, 3), "下单成功");
    EXPECT_EQ(cell(rows, 0, 4), replacedNote("7500000001", 0) + "；" + placed(ids[0].buyOrderId));
    EXPECT_EQ(cell(rows, 1, 4), replacedNote("7500000002", 1) + "；" + placed(ids[1].buyOrderId));
    EXPECT_EQ(cell(rows, 2, 3), "下单成功");
    EXPECT_EQ(cell(rows, 2, 4),
              replacedNote("7500000003", 2) + "：旧订单已买满本行的数量，无需新订单");
    EXPECT_EQ(cell(rows, 3, 4), replacedNote("7500000004", 1) + "；" + placed(ids[2].buyOrderId));
    EXPECT_EQ(cell(rows, 4, 3), "下单失败");
    EXPECT_NE(cell(rows, 4, 4).find("buy_orderid=7500000005，取消它未能确认，没有下新订单"),
              std::string::npos)
        << cell(rows, 4, 4);
    EXPECT_EQ(cell(rows, 5, 3), "已取消");
    EXPECT_EQ(cell(rows, 5, 4), "已取消订单 buy_orderid=7500000006，它已买到 0 个（共 2 个）");
    EXPECT_EQ(cell(rows, 6, 3), "已取消");
    EXPECT_EQ(cell(rows, 6, 4), "“我的求购”中没有该物品的有效订单，无需取消");
    EXPECT_EQ(cell(rows, 7, 3), "已取消");
    EXPECT_EQ(cell(rows, 7, 4), "earlier");
    // The console says each step.
    for (const char* line : {"正在取消旧订单（buy_orderid=7500000002）…\n",
                             "旧订单（buy_orderid=7500000002）已取消，它已买到 1 个。\n",
                             "按本行价格重新下单，数量 3。\n",
                             "未能确认旧订单（buy_orderid="
                             "7500000005）已取消：不下新订单，请到网站的“我的求购”中查看。\n",
                             "Gamma Case 已取消，程序将自动跳过\r\n"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_NE(
        r.out.find("下单成功 4 行，下单失败 1 行，跳过 1 行（此前已下单），无物品 0 行，未处理 0 "
                   "行，已取消 2 行\n"
                   "本次下单总额 4.90 美元\n"),  // what the new orders asked for, not the rows
        std::string::npos)
        << r.out;
    // The run log keeps each cancel's outcome.
    const std::string logged = dir_.read("bin/" + programName_ + ".log");
    EXPECT_NE(logged.find(R"("MarketHashName":"Revolution Case","buy_orderid":"7500000002",)"
                          R"("bought":1,)"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(R"("buy_orderid":"7500000005","bought":-1,)"), std::string::npos);
    // The form cancelled, as the site's own page sends it (the session id and the order's id);
    // the query API's mutation never.
    std::size_t forms = 0;
    for (const auto& request : market.marketRequests()) {
      EXPECT_FALSE(request.url == "/market/actions" && request.method == "POST") << request.body;
      if (request.url == "/market/cancelbuyorder/") {
        ++forms;
        EXPECT_EQ(request.body.rfind("buy_orderid=75000000", 0), 0u) << request.body;
        EXPECT_NE(request.body.find("&sessionid=abc123"), std::string::npos) << request.body;
      }
    }
    EXPECT_GT(forms, 0u);

    // A rerun: the done rows are skipped, the cancelled ones never cancelled again.
    auto again = run(market);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(eventsFor(market, "cancelRequested", "7500000006"), 1u);
    EXPECT_EQ(market.createdOrders().size(), 3u);
    auto rerun = readWorkbook();
    for (std::size_t i : {5u, 6u, 7u}) {
      EXPECT_EQ(cell(rerun, i, 3), "已取消") << i;
      EXPECT_EQ(cell(rerun, i, 4), cell(rows, i, 4)) << i;
    }
    EXPECT_NE(again.out.find("Snakebite Case 已取消，程序将自动跳过\r\n"), std::string::npos)
        << again.out;
  }

  // Without the query API's cancel the old form cancels (40 first); replaceOrders off leaves the
  // old order and says how to have it replaced.
  void formCancelAndReplaceOff() {
    {
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(lines({R"({"requireLogin":false,"cancelApi":false,"orders":[)",
                                 seededOrder("7500000011", "Fracture Case", 40, 3, 3),
                                 R"(],"items":{"Fracture Case":{"cancelPending":1}}})"})));
      writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
      writeWorkbook(R"([[0.5, 3, "Fracture Case"]])");
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(createdFor(market, "Fracture Case"), (std::vector<long long>{3})) << r.out;
      EXPECT_EQ(cell(readWorkbook(), 0, 3), "下单成功");
      std::size_t forms = 0;
      for (const auto& request : market.marketRequests()) {
        forms += request.url == "/market/cancelbuyorder/";
      }
      EXPECT_EQ(forms, 1u);
      EXPECT_EQ(eventsFor(market, "cancelled", "7500000011"), 1u);
    }
    {
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                                 seededOrder("7500000021", "Fracture Case", 40, 3, 3), "]}"})));
      writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: false\n");
      writeWorkbook(R"([[0.5, 3, "Fracture Case"]])");
      auto r = run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_TRUE(market.createdOrders().empty());
      EXPECT_EQ(eventsFor(market, "cancelRequested", "7500000021"), 0u);
      auto rows = readWorkbook();
      EXPECT_EQ(cell(rows, 0, 3), "下单失败");
      EXPECT_NE(cell(rows, 0, 4).find("config.txt 中设 replaceOrders: true"), std::string::npos)
          << cell(rows, 0, 4);
    }
  }

  // A repriced row's run killed after the old order was cancelled, in the pause before the new
  // order: the journal keeps the step; the rerun says so and orders what the old order left,
  // once.
  void killBetweenCancelAndNewOrder() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    // One of the three is bought as the cancel arrives: the row still needs two.
    market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                               seededOrder("7500000001", "Fracture Case", 40, 3, 3),
                               R"(],"items":{"Fracture Case":{"fillBeforeCancel":1}}})"})));
    // The pause before the new order is where the kill comes.
    writeConfig("httpProxy: 0\ninterval: 3\nreplaceOrders: true\n");
    writeWorkbook(R"([[0.5, 3, "Fracture Case"], [0.6, 1, "Revolution Case"]])");
    const std::string before = dir_.read("work/配置表.xlsx");
    const std::string journalPath = "work/配置表.xlsx.journal";
    const std::string step = replacedNote("7500000001", 1) + "；新订单尚未下单";

    testsupport::ProcessSpec spec = processSpec(market, "\n");
    spec.signalNumber = SIGKILL;
    spec.signalWhen = [&] {
      return fs::exists(dir_.file(journalPath)) &&
             dir_.read(journalPath).find(step) != std::string::npos;
    };
    auto killed = testsupport::runProcess(spec);
    EXPECT_EQ(killed.exitStatus, 128 + SIGKILL) << killed.out;
    EXPECT_EQ(dir_.read("work/配置表.xlsx"), before);
    EXPECT_TRUE(market.createdOrders().empty());
    const orders::JournalText journal = orders::parseJournal(dir_.read(journalPath));
    // The intent before the cancel, then the step after it.
    ASSERT_EQ(journal.records.size(), 2u) << dir_.read(journalPath);
    EXPECT_EQ(journal.records[0].row, 2);
    EXPECT_NE(
        journal.records[0].result.find("[pending-cancel id=7500000001 before=0 bought=0 of=3]"),
        std::string::npos)
        << journal.records[0].result;
    EXPECT_EQ(journal.records[1].row, 2);
    EXPECT_EQ(journal.records[1].status, "");
    EXPECT_EQ(journal.records[1].result, step);

    writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(
        r.out.find("从上次未保存的运行中恢复了 1 行结果\n表格第2行 Fracture Case：上次运行已"
                   "取消旧订单（buy_orderid=7500000001，已买 1 个），新订单尚未下单，本次运行按"
                   "剩余数量下单\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("第1行：旧订单（buy_orderid=7500000001）已取消，已买到 1 个，本行按剩余的 2 "
                   "个下单\n"),
        std::string::npos)
        << r.out;
    ASSERT_EQ(createdFor(market, "Fracture Case"), (std::vector<long long>{2})) << r.out;
    EXPECT_EQ(eventsFor(market, "cancelRequested", "7500000001"), 1u);
    auto rows = readWorkbook();
    EXPECT_EQ(cell(rows, 0, 3), "下单成功");
    EXPECT_EQ(cell(rows, 0, 4), replacedNote("7500000001", 1) + "；" +
                                    acceptedWith(market.createdOrders()[0].buyOrderId));
    EXPECT_EQ(cell(rows, 1, 3), "下单成功");
    EXPECT_FALSE(fs::exists(dir_.file(journalPath)));

    // Once more: nothing is left to order.
    auto again = run(market);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(market.createdOrders().size(), 2u);
  }
};

}  // namespace e2e
