// POSIX only: system error texts, file descriptors, the stand-in market and the system Python
// with openpyxl. The run loop end to end: a real 配置表.xlsx in a scratch working directory, the
// stand-in market over HTTPS, the console output and the run log captured.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "orders/run.h"
#include "orders/texts/console_sink.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/runlog.h"
#include "workbook/workbook_test_util.h"
#include "workbook/xlsx_builder.h"

namespace {

using testsupport::ScratchDir;
using testxlsx::Rows;

// Runs the loop in `dir` as working directory against `market`, capturing standard output and
// run log lines.
struct RunResult {
  util::Status status;
  std::string console;
  std::vector<std::string> log;
};

RunResult runIn(const ScratchDir& dir, const testsupport::StandIn& market,
                const orders::RunOptions& options = {}) {
  RunResult run;
  market::Session session;
  session.client().setCaFileForTesting(market.caFile());
  session.client().setConnectToForTesting(market.connectTo());
  std::vector<std::string>* log = &run.log;
  util::runLog().setSink(
      util::RunLog::Sink{[log](std::string_view line) {
                           log->emplace_back(line);
                           return util::Status{};
                         },
                         [] { return util::LocalTime{2023, 3, 1, 9, 30, 0, 8 * 3600}; }, nullptr});
  std::string outPath = dir.file("stdout.txt");
  int saved = ::dup(1);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::close(out);
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  orders::SessionMarket trips(session);
  orders::RealWaiter clock;
  orders::ConsoleSink lines;
  run.status = orders::runOrders({trips, clock, lines}, options);
  std::filesystem::current_path(before);
  ::dup2(saved, 1);
  ::close(saved);
  util::runLog().setSink({});
  run.console = dir.read("stdout.txt");
  std::filesystem::remove(outPath);
  return run;
}

// The console with the time the run took ("用时 0 秒") shown as "用时 …".
std::string masked(std::string console) {
  const std::string mark = "\n用时 ";
  const std::size_t at = console.find(mark);
  if (at != std::string::npos) {
    const std::size_t from = at + mark.size();
    console.replace(from, console.find('\n', from) - from, "…");
  }
  return console;
}

std::string rowLine(int n, int total) {
  return "正在处理第" + std::to_string(n) + "行的数据（表格第" + std::to_string(n + 1) + "行，共" +
         std::to_string(total) + "行）\n";
}

// The lines after the wallet read with the stand-in's wallet (1000.00 US dollars), before the
// rows that add up to `total`.
std::string walletLines(const std::string& total) {
  return "钱包货币代码: 1（美元）\n钱包余额: 1000.00 美元，本次要下单的行合计 " + total + " 美元\n";
}

// The orders the run sent, without the wallet read before them.
std::vector<testsupport::LoggedRequest> ordersSent(const testsupport::StandIn& market) {
  std::vector<testsupport::LoggedRequest> out;
  for (auto& request : market.marketRequests()) {
    if (request.url == "/market/createbuyorder/") {
      out.push_back(std::move(request));
    }
  }
  return out;
}

std::string logLine(const std::string& error, const std::string& message) {
  return "{\"level\":\"error\",\"error\":\"" + error +
         "\",\"time\":\"2023-03-01T09:30:00+08:00\",\"message\":\"" + message + "\"}\n";
}

std::string textCell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

const std::string headerRow = "<row r=\"1\">" + textCell("A1", "单价") + textCell("B1", "数量") +
                              textCell("C1", "物品") + textCell("D1", "状态") +
                              textCell("E1", "结果") + "</row>";

// The line of a run whose read of the account's buy orders, at its end, got `body` from both
// interfaces: the sheet 我的求购 is left as it was.
std::string ordersReadFailed(const std::string& body) {
  return "读取求购列表失败（“我的求购”的回复无法识别: " + body + "），工作表“我的求购”保持原样。\n";
}

// The requests that placed orders, the reads of the account's buy orders left out.
std::vector<testsupport::LoggedRequest> orderRequests(const testsupport::StandIn& market) {
  std::vector<testsupport::LoggedRequest> out;
  for (auto& request : market.marketRequests()) {
    if (request.url == "/market/createbuyorder/") {
      out.push_back(std::move(request));
    }
  }
  return out;
}

const char kAccepted[] = R"({"success":1,"buy_orderid":"42"})";
const char kRefused[] = R"({"success":2})";

// The stand-in answering the n-th order with the n-th body.
std::string replies(const std::vector<std::string>& bodies) {
  std::string script = "{\"sequence\":[";
  for (const std::string& body : bodies) {
    std::string quoted;
    for (char c : body) {
      quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    }
    script += (script.back() == '[' ? "" : ",") + std::string("{\"body\":\"") + quoted + "\"}";
  }
  return script + "]}";
}

// The same run whether the rows of the first pass are kept for the second (as a workbook of
// ordinary size is walked) or the sheet is read again (as one whose rows do not fit).
class RunOrdersBothWays : public testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(RowsKeptOrReadAgain, RunOrdersBothWays,
                         testing::Values(orders::RunOptions{}.keptRowBytes, std::size_t{0}));

TEST_P(RunOrdersBothWays, WritesOutcomesSkipsOrderedRowsAndReportsFailures) {
  orders::RunOptions options;
  options.keptRowBytes = GetParam();
  ScratchDir dir;
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(replies({kAccepted, kRefused}));
  testxlsx::Book book = testxlsx::simpleBook(
      headerRow +
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>0.5</v></c><c r=\"B2\" s=\"2\"><v>1000</v></c>" +
      textCell("C2", "AK-47 | Redline (Field-Tested)") + "</row>" +
      "<row r=\"3\"><c r=\"A3\"><v>0.29</v></c><c r=\"B3\"><v>1</v></c>" + textCell("C3", "x") +
      textCell("D3", "下单成功") + textCell("E3", "old reply") + "</row>" +
      "<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"B4\"><v>2</v></c>" + textCell("C4", "y") +
      "</row>" +
      // a short row, an absent row, then a row with content beyond column E
      "<row r=\"5\"><c r=\"A5\"><v>3</v></c></row>" + "<row r=\"7\">" + textCell("G7", "note") +
      "</row>" +
      // formatting only after the last content
      "<row r=\"9\"><c r=\"D9\" s=\"1\"/></row>");
  book.styles = testxlsx::styles({}, {0, 2, 3});
  testxlsx::writeBook(dir.file("配置表.xlsx"), book);

  RunResult run = runIn(dir, market, options);
  ASSERT_TRUE(run.status.ok()) << run.status.error().text;

  // "1,000" (a thousands format) is the number the cell stores.
  // The wallet first, once, then the orders, then the two reads for the sheet 我的求购 (the query
  // API and the old listing, both answered with the scripted refusal).
  ASSERT_EQ(market.marketRequests().size(), 5u);
  EXPECT_EQ(market.marketRequests()[0].url, "/market/userbillinginfo");
  auto requests = ordersSent(market);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("price_total=50000&quantity=1000"), std::string::npos)
      << requests[0].body;
  EXPECT_NE(requests[1].body.find("market_hash_name=y&price_total=200&quantity=2"),
            std::string::npos)
      << requests[1].body;
  // The rows after the last item (a short row, an absent row, a note beyond column E) are not
  // the run's: no line, nothing written.
  EXPECT_EQ(masked(run.console),
            walletLines("502.00") + rowLine(1, 3) +
                "第1行: AK-47 | Redline (Field-Tested) 单价 0.50 × 1000 = 500.00 美元\n"
                "AK-47 | Redline (Field-Tested) " +
                kAccepted + "\n" + rowLine(2, 3) + "x 已下单，程序将自动跳过\r\n" + rowLine(3, 3) +
                "第3行: y 单价 1.00 × 2 = 2.00 美元\ny " + kRefused + "\n" +
                ordersReadFailed(kRefused) +
                "==== 运行结果 ====\n"
                "下单成功 1 行，下单失败 1 行，跳过 1 行（此前已下单），无物品 0 行，未处理 0 行\n"
                "本次下单总额 500.00 美元\n"
                "下单失败的行：\n"
                "  表格第4行 y：市场拒绝（success 2）\n"
                "结果已保存到 配置表.xlsx\n"
                "用时 …\n");
  ASSERT_EQ(run.log.size(), 7u);
  EXPECT_EQ(run.log[0].rfind("{\"level\":\"info\",\"currency\":1,\"country\":\"US\","
                             "\"balanceCents\":100000,\"totalCents\":50200,",
                             0),
            0u)
      << run.log[0];
  // The refused row's reply is shown once, as it came; column E and the log add the reason.
  EXPECT_EQ(run.log[4], logLine("{\\\"success\\\":2}（市场拒绝，success 2）", "processRow error"));
  EXPECT_NE(run.log[5].find("\"message\":\"my orders sheet error\""), std::string::npos);
  EXPECT_EQ(run.log[6].rfind(
                "{\"level\":\"info\",\"rows\":3,\"ordered\":1,\"failed\":1,\"skipped\":1,"
                "\"noItem\":0,\"notHandled\":0,\"savedTo\":\"配置表.xlsx\",\"saveError\":\"\","
                "\"elapsedMs\":",
                0),
            0u)
      << run.log[6];
  EXPECT_NE(run.log[6].find(",\"orderedCents\":50000,\"currency\":1,"), std::string::npos)
      << run.log[6];

  std::string path = dir.file("配置表.xlsx");
  EXPECT_EQ(testxlsx::readFirstSheet(path),
            (Rows{{"单价", "数量", "物品", "状态", "结果"},
                  {"0.50", "1,000", "AK-47 | Redline (Field-Tested)", "下单成功", kAccepted},
                  {"0.29", "1", "x", "下单成功", "old reply"},
                  {"1", "2", "y", "下单失败", kRefused + std::string("（市场拒绝，success 2）")},
                  {"3"},
                  {},
                  {"", "", "", "", "", "", "note"}}));
  std::string sheet = testxlsx::readZip(path)["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(sheet.find("r=\"D5\""), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("r=\"E6\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(textCell("D3", "下单成功")), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("r=\"D9\" t="), std::string::npos) << sheet;
  testxlsx::openpyxlRows(path);
}

TEST(RunOrders, HeaderOnlyWorkbookIsStillSaved) {
  ScratchDir dir;
  testxlsx::writeBook(dir.file("配置表.xlsx"), testxlsx::simpleBook(headerRow));
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("配置表.xlsx").c_str(), &before), 0);
  testsupport::StandIn market;
  RunResult run = runIn(dir, market);
  EXPECT_TRUE(run.status.ok());
  EXPECT_TRUE(orderRequests(market).empty());
  EXPECT_EQ(masked(run.console),
            ordersReadFailed("{}") +
                "==== 运行结果 ====\n"
                "工作簿中没有要下单的行：从第 2 行起，每行在 C 列填写物品\n"
                "下单成功 0 行，下单失败 0 行，跳过 0 行（此前已下单），无物品 0 行，未处理 0 行\n"
                "结果已保存到 配置表.xlsx\n"
                "用时 …\n");
  ASSERT_EQ(run.log.size(), 2u);
  EXPECT_NE(run.log[1].find("\"message\":\"run summary\""), std::string::npos) << run.log[1];
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("配置表.xlsx").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // written anew
  EXPECT_FALSE(dir.exists("配置表.xlsx.saving.tmp"));
}

TEST(RunOrders, OpenAndReadErrorsAreReturnedUnreported) {
  ScratchDir dir;
  testsupport::StandIn market;
  RunResult run = runIn(dir, market);
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error().text, "open 配置表.xlsx: No such file or directory");
  EXPECT_EQ(run.console, "");
  EXPECT_TRUE(run.log.empty());

  testxlsx::writeBook(dir.file("配置表.xlsx"), testxlsx::Book{});
  run = runIn(dir, market);
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error().text, "the sheet name is empty: the workbook lists no sheet");
  EXPECT_EQ(run.console, "");
}

TEST(RunOrders, FailedSaveKeepsTheResultsInARecoveryCopy) {
  ScratchDir dir;
  testxlsx::writeBook(
      dir.file("配置表.xlsx"),
      testxlsx::simpleBook(headerRow +
                           "<row r=\"2\"><c r=\"A2\"><v>0.29</v></c><c r=\"B2\"><v>1</v></c>" +
                           textCell("C2", "item") + "</row>"));
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(R"({"sequence":[{"body":"{\"buy_orderid\":\"7\"}","delayMs":1500}]})");
  // While the order is on its way, the workbook's name comes to stand for a folder with content:
  // the saved workbook cannot take its place.
  std::thread swap([&] {
    for (int i = 0; i < 200 && ordersSent(market).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::filesystem::remove(dir.file("配置表.xlsx"));
    std::filesystem::create_directory(dir.file("配置表.xlsx"));
    dir.write("配置表.xlsx/other.txt", "x");
  });
  RunResult run = runIn(dir, market);
  swap.join();
  EXPECT_TRUE(run.status.ok());
  std::string reason = "rename 配置表.xlsx.saving.tmp 配置表.xlsx: Is a directory";
  std::string prefix = walletLines("0.29") + rowLine(1, 1) +
                       "第1行: item 单价 0.29 × 1 = 0.29 美元\n"
                       "item {\"buy_orderid\":\"7\"}\n" +
                       ordersReadFailed("{\"buy_orderid\":\"7\"}") + reason +
                       "\n本次运行的结果已另存为 配置表.recovered-";
  EXPECT_EQ(run.console.rfind(prefix, 0), 0u) << run.console;
  std::string rest = run.console.substr(prefix.size());
  ASSERT_GE(rest.size(), 20u);
  std::string recovered = "配置表.recovered-" + rest.substr(0, 20);  // YYYYMMDD-HHMMSS.xlsx
  // The summary names the copy, why, and the journal.
  EXPECT_EQ(masked(rest.substr(20)),
            "，原文件 配置表.xlsx 未被修改\n"
            "结果已记在 配置表.xlsx.journal，下次运行时会先写回工作簿\n"
            "==== 运行结果 ====\n"
            "下单成功 1 行，下单失败 0 行，跳过 0 行（此前已下单），无物品 0 行，未处理 0 行\n"
            "本次下单总额 0.29 美元\n"
            "结果未能写入 配置表.xlsx（" +
                reason + "），已另存为 " + recovered +
                "，原文件未被修改；结果也记在 配置表.xlsx.journal，下次运行时会先写回工作簿\n"
                "用时 …\n");
  EXPECT_TRUE(dir.exists("配置表.xlsx.journal"));  // kept until the workbook holds the result
  ASSERT_GE(run.log.size(), 2u);
  EXPECT_EQ(run.log[run.log.size() - 2], logLine(reason, "save excel error"));
  EXPECT_NE(run.log.back().find("\"savedTo\":\"" + recovered + "\",\"saveError\":\"" + reason),
            std::string::npos)
      << run.log.back();
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file(recovered)),
            (Rows{{"单价", "数量", "物品", "状态", "结果"},
                  {"0.29", "1", "item", "下单成功", "{\"buy_orderid\":\"7\"}"}}));
  EXPECT_EQ(dir.read("配置表.xlsx/other.txt"), "x");
}

}  // namespace

namespace {

TEST(RunOrders, DamagedCalcChainIsLeftOutAndTheRowIsWritten) {
  ScratchDir dir;
  // E2 holds a formula whose calculation-chain entry cannot be removed: the chain is damaged. The
  // save leaves the chain out (spreadsheet programs build it again) and keeps the cells written.
  testxlsx::Book book = testxlsx::simpleBook(
      headerRow + "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>1</v></c>" +
      textCell("C2", "a") + "<c r=\"E2\"><f>1+1</f><v>2</v></c></row>");
  book.calcChain = "<calcChain><c r=\"E2\" i=\"1\"></calcChain>";
  testxlsx::writeBook(dir.file("配置表.xlsx"), book);
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(replies({"reply"}));
  RunResult run = runIn(dir, market);
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.console.substr(0, run.console.find("==== ")),
            walletLines("1.00") + rowLine(1, 1) + "第1行: a 单价 1.00 × 1 = 1.00 美元\na reply\n" +
                ordersReadFailed("reply"));
  for (const std::string& line : run.log) {
    EXPECT_EQ(line.find("\"level\":\"error\",\"error\":\"open"), std::string::npos) << line;
  }
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("配置表.xlsx")),
            (Rows{{"单价", "数量", "物品", "状态", "结果"},
                  {"1", "1", "a", "下单失败", "reply（市场没有接受订单）"}}));
  auto names = testxlsx::zipNames(dir.file("配置表.xlsx"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "xl/calcChain.xml"), 0);
}

}  // namespace
