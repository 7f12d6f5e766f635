// The run loop's decisions as a case table: a real 配置表.xlsx in a scratch folder, the market
// answering from a script, a fake clock and a line sink that keeps what was said.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orders/rows/replaced_order.h"
#include "orders/run.h"
#include "orders/trip/trip_script.h"
#include "support/scratch.h"
#include "workbook/workbook_test_util.h"
#include "workbook/xlsx_builder.h"

namespace {

using trip_script::answer;
using trip_script::FakeClock;
using trip_script::KeptLines;
using trip_script::mine;
using trip_script::ScriptedMarket;

// Runs orders::runOrders from start to end, once per case, on a workbook written to disk, and
// compares what it left behind. The helpers up to sheetData turn a case's rows into sheet XML; the
// next ones build the wallet, status replies and orders that the scripted market hands out. The
// test then checks the market calls, columns D and E read back from the file, the console text
// and, where a case asks for it, the sheet 我的求购. Text goes into the XML unescaped, so a case must
// not use & or < in its cells.
std::string textCell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A data row: price, quantity, item, then D and E as the user (or an earlier run) left them.
struct SheetRow {
  // Price and quantity are written as numeric cells, so they must be plain numbers; an empty
  // status or result writes no cell.
  std::string price, quantity, item, status = "", result = "";
};

std::string sheetData(const std::vector<SheetRow>& rows) {
  std::string data = "<row r=\"1\">" + textCell("A1", "单价") + textCell("B1", "数量") +
                     textCell("C1", "物品") + textCell("D1", "状态") + textCell("E1", "结果") +
                     "</row>";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row 1 holds the headings, so rows[0] lands in sheet row 2, while the console calls it 第1行.
    const std::string n = std::to_string(i + 2);
    const SheetRow& r = rows[i];
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + r.price + "</v></c><c r=\"B" + n +
            "\"><v>" + r.quantity + "</v></c>" + textCell("C" + n, r.item) +
            (r.status.empty() ? "" : textCell("D" + n, r.status)) +
            (r.result.empty() ? "" : textCell("E" + n, r.result)) + "</row>";
  }
  return data;
}

// Takes cents, so dollars(100000) is shown as 1000.00 美元. Currency 1 equals the configCurrency the
// test sets, which lets the run get past its currency check.
market::Wallet dollars(std::int64_t balanceCents) {
  market::Wallet w;
  w.currency = 1;
  w.balanceCents = balanceCents;
  return w;
}

// What an order bought is its quantity less what remains: state(0, 3, 2) is an order no longer
// active that bought 1. The purchased field stays 0 throughout, so a count taken from it would
// fail the cases that expect 1 or more.
market::Reply state(int active, int quantity, int remaining) {
  return answer(200, R"({"success":1,"active":)" + std::to_string(active) +
                         R"(,"purchased":0,"quantity":")" + std::to_string(quantity) +
                         R"(","quantity_remaining":")" + std::to_string(remaining) + R"("})");
}

// An order still listed with nothing remaining, which a 取消 row must not take for one it can
// cancel.
market::MyBuyOrder finished(std::string name, std::string id) {
  market::MyBuyOrder o = mine(std::move(name), 150, 3, std::move(id));
  o.quantityRemaining = 0;
  return o;
}

// The refusal that starts a reprice when replaceOrders is on; with it off, the row fails with this
// reply in E.
const std::string k29 = R"({"success":29,"message":"You already have an active buy order"})";
const std::string kPlaced = trip_script::kPlaced;
const std::string kOld = "7400000099";

struct RunCase {
  std::string name;
  std::vector<SheetRow> rows;
  // A Result, so that a case can also have the wallet request itself fail.
  util::Result<market::Wallet> wallet;
  std::vector<market::Reply> posts;
  trip_script::Looks looks;  // the account's orders, look after look (the last: the sheet's)
  std::vector<market::Reply> cancels;
  std::vector<market::Reply> statuses;
  std::vector<std::string> calls;                   // every market call, in order
  // D must match exactly, E need only begin with the given text, so an empty E here accepts
  // anything.
  std::vector<std::vector<std::string>> columnsDE;  // D and E of each data row after the run
  std::vector<std::string> said;                    // console texts, each found in order
  bool replaceOrders = false;
  int interruptAt = -1;                    // the wait numbered so is cut short by an interrupt
  // Left empty, the sheet is not looked at.
  std::vector<std::string> ordersSheet{};  // the sheet 我的求购's order ids, when it is written
};

std::vector<RunCase> runCases() {
  // A replaced order that bought nothing: the row is still posted in full, and the note stays in
  // front of the new reply in E.
  const std::string gone0 = orders::replacedOrderNote(kOld, 0);
  return {
      {"an order placed and the sheet 我的求购 written",
       {{"0.5", "2", "Case A"}},
       dollars(100000),
       {answer(200, kPlaced)},
       {std::vector<market::MyBuyOrder>{mine("Case A", 50, 2, "7400000001")}},
       {},
       {},
       {"wallet", "post 2", "look"},
       {{"下单成功", kPlaced}},
       {"钱包余额: 1000.00 美元，本次要下单的行合计 1.00 美元", "第1行: Case A 单价 0.50 × 2",
        "已把 1 个有效求购写入工作表“我的求购”"},
       false,
       -1,
       {"7400000001"}},
      {"a row done before is skipped, a refused one fails and the next goes on",
       {{"0.29", "1", "x", "下单成功", "old"}, {"1", "2", "y"}, {"1", "1", "z"}},
       dollars(100000),
       {answer(200, R"({"success":2})"), answer(200, kPlaced)},
       {std::vector<market::MyBuyOrder>{}},
       {},
       {},
       {"wallet", "post 2", "post 1", "look"},
       {{"下单成功", "old"}, {"下单失败", R"({"success":2})"}, {"下单成功", kPlaced}},
       {"x 已下单，程序将自动跳过", "y {\"success\":2}", "已把 0 个有效求购"}},
      {"a wallet in another currency than config.txt's stops the run before any order",
       {{"1", "1", "Case A"}},
       [] {
         market::Wallet w = dollars(100);
         // Differs from the configCurrency of 1, so the run must stop after the wallet call.
         w.currency = 23;
         return w;
       }(),
       {},
       {},
       {},
       {},
       {"wallet"},
       {{"", ""}},
       {"与 Steam 钱包的货币", "本次没有下任何订单"}},
      {"an expired session at the wallet stops the run before any order",
       {{"1", "1", "Case A"}},
       util::makeError(util::ErrorKind::notLoggedIn, "登录已失效"),
       {},
       {},
       {},
       {},
       {"wallet"},
       {{"", ""}},
       {"登录已失效"}},
      {"a 取消 row whose item has only a finished order: nothing to cancel",
       {{"1", "1", "Case A", "取消"}},
       dollars(100),
       {},
       {std::vector<market::MyBuyOrder>{finished("Case A", kOld)},
        std::vector<market::MyBuyOrder>{}},
       {},
       {},
       {"wallet", "look", "look"},
       {{"已取消", "“我的求购”中没有该物品的有效订单，无需取消"}},
       {"取消该物品的求购订单"}},
      {"a 取消 row with the id in E: cancelled, what it bought in E",
       {{"1", "1", "Case A", "取消", "buy_orderid=" + kOld}},
       dollars(100),
       {},
       {std::vector<market::MyBuyOrder>{}},
       {answer(200, R"({"data":1})")},
       {state(0, 3, 2)},
       {"wallet", "cancel form " + kOld, "status " + kOld, "look"},
       {{"已取消", "已取消订单 buy_orderid=" + kOld + "，它已买到 1 个（共 3 个）"}},
       {}},
      {"a 取消 row whose cancel stays unconfirmed keeps 取消",
       {{"1", "1", "Case A", "取消", "buy_orderid=" + kOld}},
       dollars(100),
       {},
       {std::vector<market::MyBuyOrder>{}},
       {answer(200, R"({"data":2})")},
       {state(1, 3, 3)},
       {"wallet", "cancel form " + kOld, "status " + kOld, "look"},
       {{"取消", "未能确认订单 buy_orderid=" + kOld}},
       {}},
      {"a reprice: the old order gone having bought 1, the row ordered for the 2 left",
       {{"1.1", "3", "Fracture Case"}},
       dollars(100000),
       {answer(200, k29), answer(200, kPlaced)},
       {std::vector<market::MyBuyOrder>{mine("Fracture Case", 150, 3, kOld)},
        std::vector<market::MyBuyOrder>{}},
       {answer(200, R"({"data":1})")},
       {state(0, 3, 2)},
       {"wallet", "post 3", "look", "cancel form " + kOld, "status " + kOld, "post 2", "look"},
       {{"下单成功", orders::replacedOrderNote(kOld, 1) + "；" + kPlaced}},
       {"已买到 1 个", "按本行价格重新下单，数量 2", "本次下单总额 2.20 美元"},
       true},
      {"a reprice whose old order bought it all: no new order",
       {{"1.1", "3", "Fracture Case"}},
       dollars(100000),
       {answer(200, k29)},
       {std::vector<market::MyBuyOrder>{mine("Fracture Case", 150, 5, kOld)},
        std::vector<market::MyBuyOrder>{}},
       {answer(200, R"({"data":1})")},
       {state(0, 5, 1)},
       {"wallet", "post 3", "look", "cancel form " + kOld, "status " + kOld, "look"},
       {{"下单成功", orders::replacedOrderNote(kOld, 3) + "：旧订单已买满本行的数量，无需新订单"}},
       {},
       true},
      {"without replaceOrders, 29 fails the row and nothing is cancelled",
       {{"1.1", "3", "Fracture Case"}},
       dollars(100000),
       {answer(200, k29)},
       {std::vector<market::MyBuyOrder>{mine("Fracture Case", 150, 3, kOld)},
        std::vector<market::MyBuyOrder>{}},
       {},
       {},
       {"wallet", "post 3", "look", "look"},
       {{"下单失败", k29}},
       {}},
      {"a row whose old order (read back from E) bought its quantity needs no order",
       {{"1", "2", "Case A", "", gone0 + "；新订单尚未下单"}},
       dollars(100000),
       {answer(200, kPlaced)},
       {std::vector<market::MyBuyOrder>{}},
       {},
       {},
       {"wallet", "post 2", "look"},
       {{"下单成功", gone0 + "；" + kPlaced}},
       {"旧订单（buy_orderid=" + kOld + "）已取消，已买到 0 个，本行按剩余的 2 个下单"}},
      {"a row whose old order (read back from E) bought all of it: no order",
       {{"1", "2", "Case A", "", orders::replacedOrderNote(kOld, 2) + "；新订单尚未下单"}},
       dollars(100000),
       {},
       {std::vector<market::MyBuyOrder>{}},
       {},
       {},
       {"wallet", "look"},
       {{"下单成功", orders::replacedOrderNote(kOld, 2) + "；旧订单已买满本行的数量，无需新订单"}},
       {}},
      {"an interrupt in the pause: nothing sent, the sheet 我的求购 left as it was",
       {{"1", "1", "Case A"}, {"1", "1", "Case B"}},
       dollars(100000),
       {},
       {},
       {},
       {},
       {"wallet"},
       {{"", ""}, {"", ""}},
       {"工作表“我的求购”保持原样"},
       false,
       0},
  };
}

TEST(RunCases, TheRunDecidesEachRowOverAScriptedMarket) {
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no workbook or journal carries over to the next.
    testsupport::ScratchDir dir;
    const std::string path = dir.file("配置表.xlsx");
    testxlsx::writeBook(path, testxlsx::simpleBook(sheetData(c.rows)));
    ScriptedMarket market(c.posts, c.looks, c.cancels, c.statuses);
    market.walletAnswer = c.wallet;
    FakeClock clock(c.interruptAt);
    KeptLines lines;
    orders::RunOptions options;
    options.workbookPath = path;
    options.intervalSeconds = 1;
    options.replaceOrders = c.replaceOrders;
    // One status look per cancel, which is why the unconfirmed cancel lists a single status call
    // before the row is given up.
    options.timings.cancelLooks = 1;
    options.configCurrency = 1;
    const util::Status ran = orders::runOrders({market, clock, lines}, options);
    // Holds for stopped and interrupted runs too: an expired session or a wrong currency is told
    // on the console, and runOrders still returns ok.
    ASSERT_TRUE(ran.ok()) << ran.error().text;
    // Compares the whole list, so an extra, missing or reordered call fails the case.
    EXPECT_EQ(market.calls, c.calls);
    const testxlsx::Rows rows = testxlsx::readFirstSheet(path);
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    for (std::size_t i = 0; i < c.columnsDE.size(); ++i) {
      const std::vector<std::string>& row = rows[i + 1];
      // A row read back may end before D or E when those cells are empty, so a short row counts as
      // empty text.
      EXPECT_EQ(row.size() > 3 ? row[3] : "", c.columnsDE[i][0]) << "row " << i + 1;
      const std::string e = row.size() > 4 ? row[4] : "";
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(e.rfind(c.columnsDE[i][1], 0), 0u) << "row " << i + 1 << ": " << e;
    }
    std::size_t from = 0;
    for (const std::string& text : c.said) {
      const std::size_t at = lines.console.find(text, from);
      EXPECT_NE(at, std::string::npos) << text << "\nin\n" << lines.console;
      // Searching on from the end of the last match enforces the order of the texts; after a miss
      // the position stays, so the later texts are still checked.
      from = at == std::string::npos ? from : at + text.size();
    }
    if (!c.ordersSheet.empty()) {
      auto book = workbook::openWorkbook(path);
      ASSERT_TRUE(book.ok());
      auto sheet = testxlsx::walkRows(**book, "我的求购");
      ASSERT_TRUE(sheet.ok());
      // One more than the ids, for the heading row; the ids are read from the sixth column.
      ASSERT_EQ(sheet->size(), c.ordersSheet.size() + 1);
      for (std::size_t i = 0; i < c.ordersSheet.size(); ++i) {
        EXPECT_EQ((*sheet)[i + 1][5], c.ordersSheet[i]);
      }
    }
    // Checked in every case, including runs that stopped before any order.
    EXPECT_FALSE(std::filesystem::exists(path + ".journal"));  // the save let it go
  }
}

}  // namespace
