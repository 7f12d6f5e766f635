#pragma once

// End to end against the stand-in market: what a new trader meets on a first run with a yuan
// wallet. The sample config.txt of the release zip orders in the wallet's currency; a wallet that
// cannot be read stops the run unless config.txt names the currency, and leaves the workbook
// untouched; a slow wallet read is shown while it waits; the crash log is left only when
// something was written to it. The cases run with the Linux executable
// (e2e_trader_posix_test.cpp), most of them also with the Windows one under Wine.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/e2e_market_fixture.h"
#include "app/e2e_orders_manage_cases.h"
#include "workbook/xlsx_builder.h"

namespace e2e {

class TraderCases : public MarketFixture {
 protected:
  // Three rows, two of them to order: 7.50 × 2 and 3.00 × 1, 18.00 in all.
  static constexpr char kRows[] = R"([[7.5, 2, "Fracture Case"], [3, 1, "Revolution Case"],
                                      [1, 1, "Snakebite Case", "下单成功", "earlier reply"]])";

  static std::string afterBanner(const std::string& out) { return out.substr(out.find('\n') + 1); }

  // The currency code the form of every order carried ("" when they differ).
  static std::string formCurrency(const std::vector<testsupport::LoggedRequest>& orders) {
    std::string code;
    for (const auto& order : orders) {
      const std::size_t at = order.body.find("&currency=") + 10;
      const std::string one = order.body.substr(at, order.body.find('&', at) - at);
      if (!code.empty() && one != code) {
        return "";
      }
      code = one;
    }
    return code;
  }

  std::vector<std::string> paths(const testsupport::StandIn& market) {
    std::vector<std::string> out;
    for (const auto& request : market.marketRequests()) {
      out.push_back(request.method + " " + request.url);
    }
    return out;
  }

  static constexpr char kYuanWallet[] =
      R"({"wallet":{"wallet_currency":23,"wallet_balance":"5000"}})";

  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The sample config.txt as the release zip holds it (CRLF line ends, as dist.sh writes them).
  void writeSampleConfig() {
    std::string text = fileBytes(std::string(BUYORDERS_SOURCE_DIR) + "/docs/config.txt");
    std::string crlf;
    for (char c : text) {
      if (c == '\n') {
        crlf += '\r';
      }
      if (c != '\r') {
        crlf += c;
      }
    }
    writeConfig(crlf);
  }

  // The release zip's config.txt with a yuan wallet: no currency stop, the orders in yuan.
  void sampleConfigOrdersInTheWalletsCurrency() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(kYuanWallet));
    writeSampleConfig();
    writeWorkbook(R"([[2, 1, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.find("不一致"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("钱包货币代码: 23（人民币）\n钱包余额: 50.00 人民币，本次要下单的行合计 "
                         "2.00 人民币\n"),
              std::string::npos)
        << r.out;
    const auto orders = orderRequests(market);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(formCurrency(orders), "23");
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "下单成功");
  }

  // The wallet cannot be read and config.txt names no currency: nothing is ordered, the console
  // says why and what to do, and the workbook is the same file, byte for byte.
  void unreadableWalletWithoutCurrencyStops() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"wallet":null})"));
    writeWorkbook(kRows);
    const std::string before = fileBytes(dir_.file("work/配置表.xlsx"));
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(
        maskDuration(afterBanner(r.out)),
        lines({"读取钱包失败: userbillinginfo: HTTP "
               "404；市场页面中没有钱包信息，本次没有下任何订单\n",
               "没有读到钱包，不知道 A 列的单价是哪种货币：请确认网络和代理（config.txt 中的 "
               "httpProxy）可用后重新运行；或在 config.txt 中写上钱包的货币代码（例如 currency: "
               "23 表示人民币），程序就按它下单\n",
               kSummaryHead,
               "下单成功 0 行，下单失败 0 行，跳过 0 行（此前已下单），无物品 0 行，未处理 3 行\n",
               "未处理的行保持原样，再次运行时会处理它们。\n", "配置表.xlsx 没有改动\n", "用时 …\n",
               kPrompt}));
    EXPECT_TRUE(orderRequests(market).empty());
    EXPECT_EQ(fileBytes(dir_.file("work/配置表.xlsx")), before);
    EXPECT_FALSE(fs::exists(dir_.file("work/配置表.xlsx.journal")));
    EXPECT_EQ(logMessages().front(), "wallet stop");
  }

  // The wallet's read is slow (userbillinginfo answers after 6.5 s, then the market page tells
  // it): the console says it waits for the wallet, and the run goes on with it.
  void slowWalletReadIsShown() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"walletResult":{"result":"500","delayMs":6500},)"
                        R"("wallet":{"wallet_currency":23,"wallet_balance":"5000"}})"));
    writeWorkbook(R"([[2, 1, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(afterBanner(r.out).rfind(
                  "正在读取钱包（货币和余额），已等待 5 秒，最多还需 115 秒\n钱包货币代码: "
                  "23（人民币）\n",
                  0),
              0u)
        << r.out;
    EXPECT_EQ(formCurrency(orderRequests(market)), "23");
  }

  // Prices and quantities typed with full-width digits are ordered as the digits they are; a
  // currency sign or a unit is refused with the hint to type only the number.
  void wideDigitsAndUnits() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model("{}"));
    writeWorkbook(R"([["０.２９", "５", "Fracture Case"], ["¥2", 1, "Revolution Case"],
                      ["2元", 1, "Snakebite Case"], [0.5, "3个", "Danger Zone Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("第1行: Fracture Case 单价 0.29 × 5 = 1.45 美元\n"), std::string::npos)
        << r.out;
    const auto orders = orderRequests(market);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_NE(orders[0].body.find("&price_total=145&"), std::string::npos) << orders[0].body;
    EXPECT_NE(orders[0].body.find("&quantity=5&"), std::string::npos) << orders[0].body;
    const auto rows = readWorkbook();
    EXPECT_EQ(cell(rows, 0, 3), "下单成功") << cell(rows, 0, 4);
    EXPECT_EQ(cell(rows, 1, 4), "价格无法识别: \"¥2\"（只填数字，例如 2）");
    EXPECT_EQ(cell(rows, 2, 4), "价格无法识别: \"2元\"（只填数字，例如 2）");
    EXPECT_EQ(cell(rows, 3, 4), "数量必须是正整数: \"3个\"（只填数字，例如 3）");
    EXPECT_NE(r.out.find("  表格第3行 Revolution Case：价格无法识别: \"¥2\"（只填数字，例如 2）\n"),
              std::string::npos)
        << r.out;
  }

  // The program started in the folder Windows unpacks a zip's file into when it is opened from
  // the zip: no config.txt there, and the line says to unpack the whole zip first.
  void startedInsideAZip() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    const std::string folder = dir_.file("Temp1_buyorders-windows-x64.zip");
    fs::create_directories(folder);
    testsupport::ProcessSpec spec = processSpec(market, "\n");
    spec.workDir = folder;
    auto r = testsupport::runProcess(spec);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.out.find("解析配置文件出错: Config File \"config.txt\" Not Found in "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Temp1_buyorders-windows-x64.zip]\"\n请先把压缩包全部解压缩到一个普通文件"
                         "夹，再双击其中的 buyorders.exe\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(market.marketRequests().empty());
  }

  // A run of one 取消 row: the wallet is read for its currency, no total is shown, and the cancel
  // is said as the cancel of the order, not of an old one being replaced.
  void cancelOnlyRun() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(lines({R"({"requireLogin":false,"orders":[)",
                               seededOrder("7500000031", "Fracture Case", 40, 3, 3), "]}"})));
    writeWorkbook(R"([[0.4, 3, "Fracture Case", "取消"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(afterBanner(r.out).rfind("钱包货币代码: 1（美元）\n钱包余额: 1000.00 美元\n", 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find("本次要下单的行合计"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("正在取消订单（buy_orderid=7500000031）…\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("旧订单"), std::string::npos) << r.out;
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "已取消");
  }

  // A reply with a readable order id beside "success":true is unclear, settled by the account's
  // orders, and its reason names what was wrong: success is not 1.
  void successTrueIsNamed() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"paths":{"/market/createbuyorder/":[{"status":200,"body":)" +
                  jsonText(R"({"success":true,"buy_orderid":"6203746594"})") + "}]}}");
    writeWorkbook(R"([[0.5, 1, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("说明：回复中带有订单号，但不是明确的下单成功回复（success 不是 1），"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("订单号无法读取"), std::string::npos) << r.out;
  }

  // A chart sheet in front of the order sheet: the run names it and says what to do.
  void chartSheetFirstIsNamed() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    testxlsx::Book book =
        testxlsx::simpleBook(R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>1</v></c></row>)");
    book.sheets.insert(book.sheets.begin(),
                       {"图表1",
                        std::string(testxlsx::xmlDecl) + "<chartsheet xmlns=\"" + testxlsx::mainNs +
                            "\"><sheetViews/></chartsheet>",
                        "", true});
    testxlsx::writeBook(dir_.file("work/配置表.xlsx"), book);
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("第一个工作表“图表1”是图表，不是表格：程序只读取第一个工作表，请把填写订单"
                         "的工作表拖到最左边后重新运行\n"),
              std::string::npos)
        << r.out;
  }

  // A run that wrote nothing to standard error leaves no crash.log; one left by an earlier run
  // with a report in it stays as it is.
  void crashLogOnlyWhenWritten() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model("{}"));
    writeWorkbook(R"([[2, 1, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(kSummaryHead), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_.file("work/crash.log")));
    dir_.write("work/crash.log", "an earlier fault report\n");
    r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(dir_.read("work/crash.log"), "an earlier fault report\n");
  }
};

}  // namespace e2e
