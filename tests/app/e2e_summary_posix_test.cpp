// What the trader sees of a whole run, end to end on Linux (the first three also under Wine): the
// row lines, the summary at the end of a normal, a stopped and an interrupted run, where the
// results went when the workbook could not be saved, the time left between orders, rows the user
// did not fill (notes, a stray cell far below) and market replies with terminal escapes, shown
// escaped.

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/e2e_case_runner.h"
#include "app/e2e_summary_cases.h"

namespace {

using namespace e2e;

class RunSummary : public SummaryCases {
 protected:
  // The console lines of a run.
  static std::size_t lineCount(const std::string& out) {
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  }

  // Cells of the saved workbook as openpyxl reads them, one per line ("None" for an empty one).
  std::string cellsOf(const std::vector<std::string>& refs) {
    std::string code =
        "import sys, openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "for ref in sys.argv[2:]:\n"
        "    print(sheet[ref].value)\n";
    testsupport::ProcessSpec launch;
    launch.program = "/usr/bin/python3";
    launch.argv = {"python3", "-c", code, dir_.file("work/配置表.xlsx")};
    launch.argv.insert(launch.argv.end(), refs.begin(), refs.end());
    auto r = testsupport::runProcess(launch);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
  }
};

E2E_CASE(RunSummary, RunSummary, WineSummary, NormalRunCountsEveryKindOfRowAndKeepsNotes) {
  normalRun();
}

E2E_CASE(RunSummary, RunSummary, WineSummary, ALargeWorkbookComesBackWholeWithTheNewResults) {
  largeWorkbookRun();
}

E2E_CASE(RunSummary, RunSummary, WineSummary, AStoppedRunCountsTheRowsItDidNotReach) {
  stoppedRun();
}

E2E_LINUX_CASE(RunSummary, RunSummary, AnInterruptedRunPrintsItsSummaryBeforeItEnds) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  // The first reply is slow: the interrupt arrives while it is in flight.
  market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted),
                       R"(},{"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case", "下单失败", "earlier reply"]])");
  auto r = run(market, "\n", [&market] { return !orderRequests(market).empty(); });
  EXPECT_EQ(r.exitStatus, 0);
  const std::string out = maskDuration(r.out);
  EXPECT_NE(
      out.find(lines(
          {kSummaryHead,
           "下单成功 1 行，下单失败 0 行，跳过 0 行（此前已下单），无物品 0 行，未处理 2 行\n",
           "本次下单总额 1.45 美元\n", "未处理的行保持原样，再次运行时会处理它们。\n",
           "结果已保存到 配置表.xlsx\n", "用时 …\n",
           "运行已中断：不再下新的订单，已完成的行已保存到工作簿。\n", kPrompt})),
      std::string::npos)
      << out;
  EXPECT_NE(summaryEvent().find("\"ordered\":1,\"failed\":0,\"skipped\":0,\"noItem\":0,"
                                "\"notHandled\":2"),
            std::string::npos)
      << summaryEvent();
}

E2E_LINUX_CASE(RunSummary, RunSummary, AWorkbookThatCannotBeSavedNamesTheRecoveryCopyAndWhy) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  testsupport::ProcessSpec launch = processSpec(market, "\n");
  bool swapped = false;
  // While the order is on its way, the workbook's name comes to stand for a folder with content:
  // the saved workbook cannot take its place. No signal is sent.
  launch.signalWhen = [&] {
    if (!swapped && !orderRequests(market).empty()) {
      swapped = true;
      fs::remove(dir_.file("work/配置表.xlsx"));
      fs::create_directory(dir_.file("work/配置表.xlsx"));
      dir_.write("work/配置表.xlsx/other.txt", "x");
    }
    return false;
  };
  auto r = testsupport::runProcess(launch);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string recovered;
  for (const auto& entry : fs::directory_iterator(dir_.file("work"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("配置表.recovered-", 0) == 0) {
      recovered = name;
    }
  }
  ASSERT_NE(recovered, "") << r.out;
  const std::string out = maskDuration(r.out);
  EXPECT_NE(out.find(lines(
                {"下单成功 1 行，下单失败 0 行，跳过 0 行（此前已下单），无物品 0 行，未处理 0 "
                 "行\n本次下单总额 1.45 美元\n结果未能写入 配置表.xlsx（rename "
                 "配置表.xlsx.saving.tmp 配置表.xlsx: Is "
                 "a directory），已另存为 ",
                 recovered,
                 "，原文件未被修改；结果也记在 配置表.xlsx.journal，下次运行时会先写回工作簿"
                 "\n用时 …\n",
                 kPrompt})),
            std::string::npos)
      << out;
  EXPECT_NE(summaryEvent().find("\"savedTo\":\"" + recovered + "\",\"saveError\":\"rename "),
            std::string::npos)
      << summaryEvent();
}

E2E_LINUX_CASE(RunSummary, RunSummary, TheTimeLeftIsShownEveryTenRowsWhenOrdersArePaused) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeConfig("httpProxy: 0\ninterval: 1\n");
  // Nine rows ordered before (no pause), then two to order.
  std::string rowsJson = "[";
  for (int i = 1; i <= 9; ++i) {
    rowsJson += "[1, 1, \"Case " + std::to_string(i) + "\", \"下单成功\", \"earlier\"],";
  }
  writeWorkbook(rowsJson + R"([0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string estimate = "已处理 10 行，还有 1 行待下单，预计还需约 ";
  const std::size_t at = r.out.find(estimate);
  ASSERT_NE(at, std::string::npos) << r.out;
  // After the tenth row's reply, before the eleventh row.
  EXPECT_LT(r.out.find(rowLine(10, 11)), at);
  EXPECT_LT(at, r.out.find(rowLine(11, 11)));
  const std::string rest = r.out.substr(at + estimate.size());
  EXPECT_NE(rest.substr(0, rest.find('\n')).find(" 秒"), std::string::npos) << rest;
  EXPECT_EQ(r.out.find("已处理 ", at + 1), std::string::npos) << "one estimate per ten rows";
}

E2E_LINUX_CASE(RunSummary, RunSummary, AStrayCellFarBelowAddsNoRowsToTheRun) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [null, null, null, "note"],
                    {"cell": "F1048576", "value": "stray"}])");
  const auto before = fs::file_size(dir_.file("work/配置表.xlsx"));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find(rowLine(1, 1)), std::string::npos) << r.out;
  EXPECT_LT(lineCount(r.out), 20u) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("无物品 0 行，未处理 0 行\n"), std::string::npos) << r.out;
  // Only the row with an item is written: the file keeps about its size.
  EXPECT_LT(fs::file_size(dir_.file("work/配置表.xlsx")), before + 2048);
  EXPECT_EQ(cellsOf({"D2", "D3", "E3", "D1048576", "E1048576", "F1048576"}),
            "下单成功\nnote\nNone\nNone\nNone\nstray\n");
}

// Rows that need no request (ordered before, refused before sending) have their lines written
// together, many rows in one write, not once per line nor once per row: counted as write calls
// to standard output under strace.
E2E_LINUX_CASE(RunSummary, RunSummary, QuickRowsLinesLeaveTogether) {
  if (!fs::exists("/usr/bin/strace")) {
    GTEST_SKIP() << "no strace";
  }
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(R"({"market":{}})");
  constexpr int rows = 60;
  std::string json = "[";
  for (int i = 0; i < rows; ++i) {
    json += i % 2 == 0 ? R"([0.03, 10, "Snakebite Case", "下单成功", "earlier"],)"
                       : R"(["$0.29", 1, "Fracture Case"],)";
  }
  json.back() = ']';
  writeWorkbook(json);
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  const std::string trace = dir_.file("trace.txt");
  // LeakSanitizer cannot run under ptrace: in the sanitizer build it would fail the process.
  spec.argv = {"strace",      "-f",          "-qq",
               "-e",          "trace=write", "-e",
               "signal=none", "-E",          "ASAN_OPTIONS=detect_leaks=0",
               "-o",          trace,         spec.program};
  spec.program = "/usr/bin/strace";
  auto r = testsupport::runProcess(spec);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("下单成功 0 行，下单失败 30 行，跳过 30 行（此前已下单）"),
            std::string::npos)
      << r.out;
  std::size_t lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  ASSERT_GT(lines, 2u * rows);
  std::istringstream calls(dir_.read("trace.txt"));
  std::size_t stdoutWrites = 0;
  for (std::string call; std::getline(calls, call);) {
    if (call.find(" write(1, ") != std::string::npos) {
      ++stdoutWrites;
    }
  }
  // A few before and after the rows (banner, currency, summary, prompt), and one for every tenth
  // of a second the rows take: far fewer than one per row, even in a slow build under strace.
  EXPECT_LE(stdoutWrites, static_cast<std::size_t>(rows) / 3) << r.out;
}

// The wallet currency's name stands after the amounts of each order; a code the tool does not know
// stops the run before any order, naming the codes it knows.
E2E_LINUX_CASE(RunSummary, RunSummary, TheCurrencyIsNamedAndAnUnknownOneStopsBeforeAnyOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"paths":{"/market/createbuyorder/":{"body":)", jsonText(kAccepted),
                       R"(}},"market":{"requireLogin":false,"wallet":{"wallet_currency":23}}})"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  writeConfig("httpProxy: 0\ninterval: 0\ncurrency: 23\n");
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("第1行: Fracture Case 单价 0.29 × 5 = 1.45 人民币\n"), std::string::npos)
      << r.out;

  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  writeConfig("httpProxy: 0\ninterval: 0\ncurrency: 99\n");
  r = run(market);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "config.txt 中的 currency: 99 不是本程序认识的钱包货币代码，本次没有下任何订单\n"
            "请把 currency 改成你的 Steam 钱包的货币代码（1 美元，2 英镑，3 欧元，5 俄罗斯卢布，"
            "7 巴西雷亚尔，8 日元，16 韩元，17 土耳其里拉，18 乌克兰格里夫纳，23 人民币，29 港币，"
            "30 新台币）后重新运行\n");
  EXPECT_EQ(orderRequests(market).size(), 1u) << "only the first run's order";
  EXPECT_EQ(dir_.read("work/配置表.xlsx"), before);
  EXPECT_EQ(logMessages().back(), "read config.txt error");
}

}  // namespace
