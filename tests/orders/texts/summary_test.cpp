// The run's summary and the console's view of outside texts: the counts as rows come in, the
// failed rows listed and cut off, where the results went, durations and the time left, and
// control bytes escaped.

#include "orders/texts/summary.h"

#include <gtest/gtest.h>

#include "orders/texts/explain.h"
#include "orders/texts/report.h"
#include "orders/trip/reply_kind.h"

namespace {

using orders::OutcomeKind;
using orders::RowOutcome;
using workbook::CellValue;

std::vector<CellValue> row(std::vector<std::string> texts) {
  std::vector<CellValue> cells;
  for (std::string& text : texts) {
    cells.push_back(CellValue{std::move(text), std::nullopt, false});
  }
  return cells;
}

TEST(Summary, CountRowsEndsAtTheLastRowWithAnItem) {
  const std::vector<std::vector<CellValue>> rows{
      row({"单价", "数量", "物品"}),
      row({"1", "1", "a"}),
      row({"", "", "", "note"}),
      row({"1", "1", "b", "下单成功"}),
      row({"1", "1", "https://example.com/x"}),  // meant as an item: rejected later
      row({"1", "1", "https://steamcommunity.com/market/listings/730/"}),  // names no item
      row({"", "", "　"}),
      {},
      row({"", "", "", "", "", "stray"}),
  };
  const orders::RowCounts counts = orders::countRows(rows);
  EXPECT_EQ(counts.rows, 4u);
  EXPECT_EQ(counts.itemRows, 3u);
  EXPECT_EQ(counts.toOrder, 2u);
  EXPECT_EQ(counts.toOrderCents, 100) << "the rejected row and the ordered one add nothing";
  EXPECT_EQ(orders::countRows({row({"header"}), row({"0.29", "3", "a"}), row({"1.5", "2", "b"}),
                               row({"2", "1", "c", "下单成功"}), row({"x", "1", "d"})})
                .toOrderCents,
            387);
  EXPECT_EQ(orders::countRows({row({"header"})}).rows, 0u);
}

TEST(Summary, TallyAndSummaryText) {
  orders::RunTally tally(orders::RowCounts{6, 5, 4});
  tally.setCurrency(23);
  tally.add(1, RowOutcome{OutcomeKind::ordered, "{}", "a"}, 145);
  tally.add(2, RowOutcome{OutcomeKind::alreadyOrdered, "", "b"}, 300);
  RowOutcome refused{OutcomeKind::refused, "{\"success\":29}", "c"};
  refused.reason = "已有该物品的求购（success 29）";
  tally.add(4, refused, 700);
  tally.add(5, RowOutcome{OutcomeKind::rejected, std::string(200, 'x') + "\x1b", "d"});
  tally.add(6, RowOutcome{OutcomeKind::interrupted, "", "e"});
  EXPECT_EQ(tally.toOrderLeft(), 1u);
  orders::SaveOutcome saved;
  saved.inPlace = true;
  EXPECT_EQ(orders::summaryText(tally, saved, "配置表.xlsx", 65'400),
            "==== 运行结果 ====\n"
            "下单成功 1 行，下单失败 2 行，跳过 1 行（此前已下单），无物品 1 行，未处理 1 行\n"
            "本次下单总额 1.45 人民币\n"
            "下单失败的行：\n"
            "  表格第5行 c：已有该物品的求购（success 29）\n"
            "  表格第6行 d：" +
                std::string(120, 'x') +
                "…\n"
                "未处理的行保持原样，再次运行时会处理它们。\n"
                "结果已保存到 配置表.xlsx\n"
                "用时 1 分 05 秒\n");
}

TEST(Summary, ManyFailuresAreListedUpToALimit) {
  orders::RunTally tally(orders::RowCounts{40, 40, 40});
  for (std::size_t i = 1; i <= 40; ++i) {
    tally.add(i, RowOutcome{OutcomeKind::rejected, "价格为空", "item"});
  }
  const std::string text = orders::summaryText(tally, {true}, "配置表.xlsx", 0);
  EXPECT_NE(text.find("  表格第31行 item：价格为空\n  ……另有 10 行，见工作簿的 D、E 列\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("表格第32行"), std::string::npos);
}

// However many rows fail, the tally keeps only the rows the summary lists.
TEST(Summary, TheTallyKeepsOnlyTheListedFailures) {
  orders::RunTally tally(orders::RowCounts{100'000, 100'000, 100'000});
  for (std::size_t i = 1; i <= 100'000; ++i) {
    tally.add(i, RowOutcome{OutcomeKind::rejected, "价格为空", "item"});
  }
  EXPECT_EQ(tally.failed(), 100'000u);
  EXPECT_EQ(tally.failures().size(), orders::failuresListed);
  EXPECT_EQ(tally.failures().back().dataRow, orders::failuresListed);
  EXPECT_EQ(tally.notHandled(), 0u);
  const std::string text = orders::summaryText(tally, {true}, "配置表.xlsx", 0);
  EXPECT_NE(text.find("  表格第31行 item：价格为空\n  ……另有 99970 行，见工作簿的 D、E 列\n"),
            std::string::npos)
      << text;
}

TEST(Summary, WhereTheResultsWent) {
  struct Case {
    orders::SaveOutcome saved;
    std::string line;
  };
  for (const Case& c : {
           Case{{false, "disk full", "配置表.recovered-1.xlsx", ""},
                "结果未能写入 配置表.xlsx（disk full），已另存为 "
                "配置表.recovered-1.xlsx，原文件未被修改"},
           Case{{false, "disk full", "", "配置表.xlsx.journal"},
                "结果未能写入 配置表.xlsx（disk full）；结果也记在 "
                "配置表.xlsx.journal，下次运行时会先写回工作簿"},
           Case{{false, "disk full", "", ""},
                "结果未能写入 配置表.xlsx（disk full），本次的结果没有保存"},
       }) {
    const std::string text =
        orders::summaryText(orders::RunTally({1, 1, 1}), c.saved, "配置表.xlsx", 0);
    EXPECT_NE(text.find("\n" + c.line + "\n用时 0 秒\n"), std::string::npos) << text;
  }
}

// An interrupted run's last line says where the finished rows are, whichever way the save went;
// only the workbook itself is "the workbook".
TEST(Summary, TheLastLineOfAnInterruptedRunSaysWhereTheResultsAre) {
  struct Case {
    orders::SaveOutcome saved;
    std::string line;
  };
  for (const Case& c : {
           Case{{true, "", "", ""}, "运行已中断：不再下新的订单，已完成的行已保存到工作簿。"},
           Case{{false, "disk full", "配置表.recovered-1.xlsx", "配置表.xlsx.journal"},
                "运行已中断：不再下新的订单，已完成的行未能写入 配置表.xlsx，已另存为 "
                "配置表.recovered-1.xlsx。"},
           Case{{false, "disk full", "", "配置表.xlsx.journal"},
                "运行已中断：不再下新的订单，已完成的行未能写入 配置表.xlsx，结果记在 "
                "配置表.xlsx.journal，下次运行时会先写回工作簿。"},
           Case{{false, "disk full", "", ""}, "运行已中断：不再下新的订单，已完成的行未能保存。"},
       }) {
    const std::string text =
        orders::summaryText(orders::RunTally({1, 1, 1}), c.saved, "配置表.xlsx", 0, true);
    EXPECT_EQ(text.substr(text.find("用时 0 秒\n")), "用时 0 秒\n" + c.line + "\n") << text;
    EXPECT_EQ(orders::summaryText(orders::RunTally({1, 1, 1}), c.saved, "配置表.xlsx", 0)
                  .find("运行已中断"),
              std::string::npos);
  }
}

TEST(Summary, DurationsAndTheTimeLeft) {
  EXPECT_EQ(orders::durationText(0), "0 秒");
  EXPECT_EQ(orders::durationText(59), "59 秒");
  EXPECT_EQ(orders::durationText(60), "1 分 00 秒");
  EXPECT_EQ(orders::durationText(3725), "1 小时 02 分 05 秒");
  EXPECT_EQ(orders::durationText(-5), "0 秒");

  // Every tenth row, with a pause of a second or more, while rows are left to order.
  EXPECT_EQ(orders::timeLeftLine(10, 20, 3, 3500),
            "已处理 10 行，还有 20 行待下单，预计还需约 1 分 10 秒");
  EXPECT_EQ(orders::timeLeftLine(20, 5, 3, 0), "已处理 20 行，还有 5 行待下单，预计还需约 15 秒");
  EXPECT_EQ(orders::timeLeftLine(9, 20, 3, 3500), "");
  EXPECT_EQ(orders::timeLeftLine(10, 20, 0, 3500), "");
  EXPECT_EQ(orders::timeLeftLine(10, 0, 3, 3500), "");
  EXPECT_NE(orders::timeLeftLine(10, 1'000'000, INT64_MAX, 0), "");  // no overflow
}

TEST(Summary, ConsoleTextEscapesWhatMovesTheCursorOrStartsASequence) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"plain 中文 | ok\n\ttab", "plain 中文 | ok\n\ttab"},
           Case{"\x1b[2J", "_x001B_[2J"},
           Case{"a\rb", "a_x000D_b"},
           Case{"a\r\nb", "a\r\nb"},
           Case{"end\r", "end_x000D_"},
           Case{"\x07\x08\x7f", "_x0007__x0008__x007F_"},
           Case{"\xc2\x9b"
                "31m",
                "_x009B_31m"},
           Case{"bad \xff byte", "bad \xEF\xBF\xBD byte"},
       }) {
    EXPECT_EQ(orders::consoleText(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Summary, ShortReasonsOfFailedReplies) {
  struct Case {
    long status;
    std::string body;
    std::string reason;
  };
  for (const Case& c : {
           Case{200, R"({"success":25})", "求购订单数量已达上限（success 25）"},
           Case{200, R"({"success":42})", "市场找不到相符的内容（success 42）"},
           Case{200, R"({"success":29})", "已有该物品的求购（success 29）"},
           Case{200, "[]", "sessionid 与登录会话不一致（回复 []）"},
           Case{429, "", "请求过于频繁（HTTP 429）"},
           Case{200, R"({"success":84})", "未确认的购买太多（success 84）"},
           Case{503, "<html></html>", "结果不明（HTTP 503）"},
           Case{200, R"({"success":8})", "结果不明（success 8）"},
           Case{200, R"({"success":2})", "市场拒绝（success 2）"},
           Case{403, "", "市场拒绝（HTTP 403）"},
           Case{200, "ok", "市场没有接受订单"},
           // an order id that reads, in a reply that does not say success 1
           Case{200, R"({"success":true,"buy_orderid":"6203746594"})",
                "结果不明（success 不是 1）"},
           Case{200, R"({"success":"1","buy_orderid":"6203746594"})", "结果不明（success 不是 1）"},
           Case{200, R"({"success":2,"buy_orderid":"6203746594"})", "结果不明（success 2）"},
           Case{200, R"({"success":1,"buy_orderid":"abc"})", "结果不明（订单号无法读取）"},
       }) {
    market::Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    EXPECT_EQ(orders::failureReason(reply, orders::classifyReply(reply)), c.reason) << c.body;
  }
}

}  // namespace
