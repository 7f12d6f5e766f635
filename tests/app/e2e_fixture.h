#pragma once

// The fixture of the end-to-end tests: a scratch folder with bin/ (a copy of the program), work/
// (the working folder with config.txt, cookies.txt and 配置表.xlsx) and tmp/ (the temporary
// directory the program sees), and the stand-in market it talks to.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/lenient_json.h"

namespace fs = std::filesystem;

namespace e2e {

const char kPrompt[] = "请按任意键退出(此操作会同时关闭程序)\n";
// The first line of the summary at the end of a run that reached the rows.
const char kSummaryHead[] = "==== 运行结果 ====\n";
// The line before the summary of a run whose account has no active buy order.
const char kNoOrdersWritten[] = "已把 0 个有效求购写入工作表“我的求购”\n";
// The line of an interrupted run, which reads no list for the sheet.
const char kSheetSkipped[] = "运行已中断，没有读取求购列表，工作表“我的求购”保持原样。\n";
const char kCookies[] =
    R"([{"domain":".steamcommunity.com","name":"sessionid","value":"abc123","path":"/"},)"
    R"({"domain":"steamcommunity.com","name":"steamLoginSecure","value":"7656%7C%7Ctoken",)"
    R"("path":"/","hostOnly":false}])";
const char kAccepted[] = R"({"success":1,"buy_orderid":"5417612345"})";
const char kRefused[] = R"({"success":29,"message":"You already have an active buy order."})";
// What column E adds to a 29 reply when another order for the item is there.
const char kReplaceHint[] =
    "（已有该物品价格或数量不同的求购，需先取消；config.txt 中设 replaceOrders: true "
    "可由程序取消它并按本行重新下单）";
const char kHtml[] = "<html><body>Sorry!</body></html>";
const char kRedline[] = "AK-47 | Redline (Field-Tested)";
const char kRedlineUrl[] =
    "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29";

inline std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    out += p;
  }
  return out;
}

// `out` with the time the run took ("用时 3 秒") shown as "用时 …", which no test can know.
inline std::string maskDuration(std::string out) {
  const std::string mark = "\n用时 ";
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    const std::size_t from = at + mark.size();
    out.replace(from, out.find('\n', from) - from, "…");
  }
  return out;
}

// The lines after the wallet read with the stand-in's default wallet (1000.00 US dollars), the
// rows to order adding up to `total` dollars.
inline std::string walletLines(const std::string& total) {
  return "钱包货币代码: 1（美元）\n钱包余额: 1000.00 美元，本次要下单的行合计 " + total + " 美元\n";
}

// The data row `n`'s first line in a run of `total` rows.
inline std::string rowLine(int n, int total) {
  return "正在处理第" + std::to_string(n) + "行的数据（表格第" + std::to_string(n + 1) + "行，共" +
         std::to_string(total) + "行）\n";
}

// The line of a run whose read of the account's buy orders at its end got `body` from both
// interfaces: the sheet 我的求购 is left as it was.
inline std::string ordersReadFailed(const std::string& body) {
  return "读取求购列表失败（“我的求购”的回复无法识别: " + body + "），工作表“我的求购”保持原样。\n";
}

inline std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

class EndToEnd : public testing::Test {
 protected:
  // The program under test: the Linux build's by default; the Windows tests run the .exe through
  // Wine.
  std::string programSource_ = testsupport::binaryPath("buyorders-e2e");
  std::string programName_ = "buyorders-e2e";
  std::vector<std::string> launcher_;  // e.g. {"/usr/bin/wine"}

  void SetUp() override {
    fs::create_directories(dir_.file("bin"));
    fs::create_directories(dir_.file("work"));
    fs::create_directories(dir_.file("tmp"));
    if (!fs::exists(programSource_)) {
      GTEST_SKIP() << "no " << programSource_;
    }
    fs::copy_file(programSource_, dir_.file("bin/" + programName_));
    writeConfig("httpProxy: 0\ninterval: 0\n");
    dir_.write("work/cookies.txt", kCookies);
  }

  void writeConfig(const std::string& yaml) { dir_.write("work/config.txt", yaml); }

  // rows: JSON list of rows after the header.
  void writeWorkbook(const std::string& rowsJson) {
    dir_.write("rows.json", rowsJson);
    testsupport::ProcessSpec spec;
    spec.program = "/usr/bin/python3";
    spec.argv = {"python3", std::string(BUYORDERS_SOURCE_DIR) + "/tools/make_workbook.py",
                 dir_.file("work/配置表.xlsx"), dir_.file("rows.json")};
    auto r = testsupport::runProcess(spec);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // The data rows as a reader no one here wrote sees them: one list of texts per row.
  std::vector<std::vector<std::string>> readWorkbook() {
    testsupport::ProcessSpec spec;
    spec.program = "/usr/bin/python3";
    spec.argv = {"python3",
                 std::string(BUYORDERS_SOURCE_DIR) + "/tests/workbook/read_with_openpyxl.py",
                 dir_.file("work/配置表.xlsx")};
    auto r = testsupport::runProcess(spec);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
      if (header) {
        header = false;
        continue;
      }
      std::vector<std::string> row;
      auto value = util::readLeadingValue(line);
      for (const auto& cell : value ? value->elements : std::vector<util::JsonValue>{}) {
        row.push_back(cell.text);
      }
      while (!row.empty() && row.back().empty()) {
        row.pop_back();
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Runs the program in work/ against `market`; `caFile` replaces the market's test CA.
  testsupport::ProcessResult run(const testsupport::StandIn& market, std::string input = "\n",
                                 std::function<bool()> signalWhen = {}, std::string caFile = "") {
    testsupport::ProcessSpec spec = processSpec(market, std::move(input), std::move(caFile));
    spec.signalWhen = std::move(signalWhen);
    return testsupport::runProcess(spec);
  }

  // How run() starts the program.
  testsupport::ProcessSpec processSpec(const testsupport::StandIn& market, std::string input,
                                       std::string caFile = "") {
    testsupport::ProcessSpec spec;
    if (launcher_.empty()) {
      spec.program = dir_.file("bin/" + programName_);
      spec.argv = {programName_};
    } else {
      spec.program = launcher_[0];
      spec.argv = launcher_;
      spec.argv.push_back(dir_.file("bin/" + programName_));
    }
    spec.workDir = dir_.file("work");
    spec.input = std::move(input);
    spec.timeoutSeconds = 60;
    spec.env["TMPDIR"] = dir_.file("tmp");
    spec.env["BUYORDERS_TEST_CA_FILE"] = caFile.empty() ? market.caFile() : caFile;
    spec.env["BUYORDERS_TEST_CONNECT_TO"] = market.connectTo();
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      spec.env[name] = std::nullopt;
    }
    for (const auto& [name, value] : env_) {
      spec.env[name] = value;
    }
    return spec;
  }

  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    std::istringstream in(dir_.read("bin/" + programName_ + ".log"));
    std::string line;
    while (std::getline(in, line)) {
      out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> logMessages() {
    std::vector<std::string> out;
    for (const auto& line : logLines()) {
      auto v = util::readLeadingValue(line);
      out.push_back(v ? util::stringMember(*v, "message") : "?");
    }
    return out;
  }

  // The requests that placed orders, the look-ups at the account's orders left out.
  static std::vector<testsupport::LoggedRequest> orderRequests(const testsupport::StandIn& market) {
    std::vector<testsupport::LoggedRequest> out;
    for (auto& request : market.marketRequests()) {
      if (request.url == "/market/createbuyorder/") {
        out.push_back(std::move(request));
      }
    }
    return out;
  }

  testsupport::ScratchDir dir_;
  std::map<std::string, std::string> env_;  // more environment for the program
};

const char kMixedRows[] = R"([
  [0.29, 5, "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29"],
  [1.1, 2, "Fracture Case"],
  [0.5, 1, "Revolution Case"],
  [0.03, 10, "Snakebite Case", "下单成功", "earlier reply"],
  [0.1, 1, null, "下单失败", "stale"]
])";

// The account's buy orders: one for the Fracture Case, at another price than the row's.
const char kListings[] =
    R"({"success":true,"buy_orders":[{"appid":730,"hash_name":"Fracture Case",)"
    R"("wallet_currency":1,"price":"100","quantity":"2","quantity_remaining":"2",)"
    R"("buy_orderid":"5417600001"}]})";

// The same orders as the query API of the account's buy orders answers them.
const char kQueryListings[] =
    R"({"data":{"eResult":1,"rgBuyOrders":[{"order":{"appid":730,"hash_name":"Fracture Case",)"
    R"("wallet_currency":1,"price":"100","quantity":"2","quantity_remaining":"2",)"
    R"("buy_orderid":"5417600001"}}],"cTotalBuyOrders":1,"bMore":false}})";

// Column E of the two failed rows of that run: the reply, then the summary's reason.
inline std::string mixedRefusedResult() {
  return kRefused + std::string(kReplaceHint);
}
inline std::string mixedServerErrorResult() {
  return kHtml + std::string("（结果不明，HTTP 500，“我的求购”中没有这笔订单）");
}

// The orders of kMixedRows answered in turn: accepted, 29, a server error; the look-ups at the
// account's orders (after the 29 and after the server error) answered with kListings, through
// the query API or the old listing.
inline std::string mixedScript() {
  return lines({R"({"paths":{"/market/createbuyorder/":[{"body":)", jsonText(kAccepted),
                R"(},{"status":200,"body":)", jsonText(kRefused),
                R"(},{"status":500,"headers":[["Content-Type","text/html"]],"body":)",
                jsonText(kHtml), R"(}],"/market/mylistings/":{"body":)", jsonText(kListings),
                R"(},"/market/actions":{"body":)", jsonText(kQueryListings), "}}}"});
}

// What the run of kMixedRows against mixedScript() prints after the banner, the time it took
// masked (maskDuration). The last row, a note without an item, is not the run's.
inline std::string mixedTranscript() {
  return lines(
      {walletLines("4.15"),
       rowLine(1, 4),
       "第1行: ",
       kRedline,
       " 单价 0.29 × 5 = 1.45 美元\n",
       kRedline,
       " ",
       kAccepted,
       "\n",
       rowLine(2, 4),
       "第2行: Fracture Case 单价 1.10 × 2 = 2.20 美元\n",
       "Fracture Case ",
       kRefused,
       "\n",
       "说明：你已有该物品的有效求购订单（success 29）；同一物品只能有一个求购，需先取消它或"
       "等它完成。\n",
       "正在查询“我的求购”…\n",
       "该物品已有价格或数量不同的求购订单：需先在网站上取消它，才能按本行下单；或在 "
       "config.txt 中设 replaceOrders: true，由程序取消它并按本行重新下单。\n",
       rowLine(3, 4),
       "第3行: Revolution Case 单价 0.50 × 1 = 0.50 美元\n",
       "Revolution Case ",
       kHtml,
       "\n",
       "说明：市场服务器出错（HTTP 500），订单可能已经创建。\n",
       "正在查询“我的求购”…\n",
       "“我的求购”中没有这笔订单：订单未创建。\n",
       rowLine(4, 4),
       "Snakebite Case 已下单，程序将自动跳过\r\n",
       "已把 1 个有效求购写入工作表“我的求购”\n",
       "==== 运行结果 ====\n",
       "下单成功 1 行，下单失败 2 行，跳过 1 行（此前已下单），无物品 0 行，未处理 0 行\n",
       "本次下单总额 1.45 美元\n",
       "下单失败的行：\n",
       "  表格第3行 Fracture Case：已有该物品价格或数量不同的求购，需先取消\n",
       "  表格第4行 Revolution Case：结果不明（HTTP 500），“我的求购”中没有这笔订单\n",
       "结果已保存到 配置表.xlsx\n",
       "用时 …\n",
       kPrompt});
}

// The run-log messages of that run.
inline std::vector<std::string> mixedLogMessages() {
  return {"wallet",           "order info",       "order success", "order info",
          "order check",      "processRow error", "order info",    "order check",
          "processRow error", "my orders sheet",  "run summary"};
}

}  // namespace e2e
