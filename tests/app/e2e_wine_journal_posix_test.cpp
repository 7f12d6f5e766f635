// The Windows executable under Wine, against the stand-in market on 127.0.0.1 over HTTPS with the
// test CA: the journal it leaves when it never saves and takes up on the next run, and its lock
// file against a second copy in the same folder. Runs when BUYORDERS_WINDOWS_BUILD_DIR names the
// Windows build (scripts/windows/test.sh sets it); skipped otherwise.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/e2e_wine_fixture.h"
#include "orders/journal/journal.h"

namespace {

using namespace e2e;

// A journal left beside the workbook by a run that never saved (killed, crashed, power lost):
// its whole records go into the workbook before the first order, a line cut short is passed over,
// and the journal goes once the workbook is saved.
TEST_F(WineEndToEnd, ALeftoverJournalIsAppliedBeforeTheFirstOrder) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case"]])");
  const char earlier[] = R"({"success":1,"buy_orderid":"7400000001"})";
  dir_.write("work/配置表.xlsx.journal",
             orders::journalHeaderLine("配置表.xlsx", "2023-03-01T09:30:00+08:00") +
                 orders::journalRecordLine({"订单", 2, "Fracture Case", "下单成功", earlier,
                                            "2023-03-01T09:30:01+08:00"}) +
                 orders::journalRecordLine({"订单", 3, "Revolution Case", "下单失败", "{}",
                                            "2023-03-01T09:30:02+08:00"}) +
                 R"({"sheet":"订单","row":4,"item":"Snakebite Case","status":"下单)");

  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 2 行结果\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fracture Case 已下单，程序将自动跳过"), std::string::npos) << r.out;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 2u);  // the failed row again, and the row cut short
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", earlier}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"0.5", "1", "Revolution Case", "下单成功", kAccepted}));
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"0.6", "1", "Snakebite Case", "下单成功", kAccepted}));
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.journal"));
}

// The Windows executable writes its journal as it goes: killed after the first reply, it leaves
// that row's result in the journal, and the next run takes it from there.
TEST_F(WineEndToEnd, AKilledRunLeavesItsResultsInTheJournal) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  spec.signalNumber = SIGKILL;
  spec.signalWhen = [&market] { return orderRequests(market).size() >= 2; };
  auto killed = testsupport::runProcess(spec);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  EXPECT_EQ(dir_.read("work/配置表.xlsx"), before);
  const orders::JournalText journal = orders::parseJournal(dir_.read("work/配置表.xlsx.journal"));
  EXPECT_EQ(journal.workbook, "配置表.xlsx");
  ASSERT_EQ(journal.records.size(), 1u);
  EXPECT_EQ(journal.records[0].item, "Fracture Case");
  EXPECT_EQ(journal.records[0].status, "下单成功");
  EXPECT_EQ(journal.records[0].result, kAccepted);

  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 3u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.journal"));
}

// Two copies of the Windows executable started in the same folder: the second finds the lock
// file of the first open and stops before any order; the lock file goes with the first.
TEST_F(WineEndToEnd, ASecondCopyInTheSameFolderStopsBeforeAnyOrder) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  // The first order's reply is slow: the first copy is still at work when the second starts.
  market.script(lines({R"({"sequence":[{"delayMs":15000,"body":)", jsonText(kAccepted),
                       R"(},{"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");

  testsupport::ProcessResult first;
  std::thread firstRun([&] { first = run(market); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (orderRequests(market).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dir_.exists("work/配置表.xlsx.lock"));
  auto second = run(market);
  firstRun.join();

  EXPECT_EQ(second.exitStatus, 1) << second.out << second.err;
  EXPECT_EQ(second.out.substr(second.out.find('\n') + 1),
            "另一个本程序正在这个文件夹中处理 配置表.xlsx（锁文件 配置表.xlsx.lock "
            "被占用），本次没有下任何订单，以免同一行下单两次\n请等它运行结束后再运行\n");
  EXPECT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_EQ(orderRequests(market).size(), 2u) << "each row once; the second copy sent nothing";
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], "下单成功");
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.lock")) << "deleted as its handle closed";
}

// The lock file of the Windows executable: there while it runs, deleted when the handle closes,
// also when the process is killed; a run after a killed one is not held up.
TEST_F(WineEndToEnd, TheLockFileGoesWithTheProcessThatHeldIt) {
  testsupport::StandIn market(http11());
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  bool lockedWhileRunning = false;
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  spec.signalNumber = SIGKILL;
  spec.signalWhen = [&] {
    if (orderRequests(market).size() < 2) {
      return false;
    }
    lockedWhileRunning = dir_.exists("work/配置表.xlsx.lock");
    return true;
  };
  auto killed = testsupport::runProcess(spec);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  EXPECT_TRUE(lockedWhileRunning);

  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("从上次未保存的运行中恢复了 1 行结果\n"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 3u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3], "下单成功");
  EXPECT_FALSE(dir_.exists("work/配置表.xlsx.lock"));
}

}  // namespace
