// A repriced row's run killed (SIGKILL) after its old order was cancelled and before the new
// order went, end to end on Linux: the journal keeps the step, and the rerun orders what the old
// order left, once.

#include <signal.h>

#include "app/e2e_orders_manage_cases.h"
#include "orders/journal_format.h"

namespace {

using namespace e2e;

class KillRepriceEndToEnd : public OrdersManageCases {};

TEST_F(KillRepriceEndToEnd, AKillBetweenCancelAndNewOrderLeavesTheRowToTheRerun) {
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
  ASSERT_EQ(journal.records.size(), 1u) << dir_.read(journalPath);
  EXPECT_EQ(journal.records[0].row, 2);
  EXPECT_EQ(journal.records[0].status, "");
  EXPECT_EQ(journal.records[0].result, step);

  writeConfig("httpProxy: 0\ninterval: 0\nreplaceOrders: true\n");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n表格第2行 Fracture Case：上次运行已"
                       "取消旧订单（buy_orderid=7500000001，已买 1 个），新订单尚未下单，本次运行按"
                       "剩余数量下单\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("第1行：旧订单（buy_orderid=7500000001）已取消，已买到 1 个，本行按剩余的 2 "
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

}  // namespace
