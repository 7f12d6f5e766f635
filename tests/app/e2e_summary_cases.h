#pragma once

// End-to-end cases of what the trader sees of a whole run: where each row is on the sheet, the
// summary at the end (counts, failed rows with their reasons, where the results went, the time
// taken) and its run-log event, and rows without an item left as the user wrote them. The Linux
// and the Wine runners share them.

#include <string>
#include <vector>

#include "app/e2e_fixture.h"

namespace e2e {

class SummaryCases : public EndToEnd {
 protected:
  virtual testsupport::StandInOptions standInOptions() { return {}; }

  // The run-log event "run summary" as one line ("" when there is none).
  std::string summaryEvent() {
    for (const std::string& line : logLines()) {
      if (line.find("\"message\":\"run summary\"") != std::string::npos) {
        return line;
      }
    }
    return "";
  }

  // One workbook with every kind of row: ordered, a note without an item, rejected before
  // sending, ordered before, refused by the market; a note after the last item.
  void normalRun() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"market":{"items":{"Danger Zone Case":{"result":25}}}})");
    writeWorkbook(R"([
      [0.29, 5, "Fracture Case"],
      [null, null, null, "备注", "给自己的说明"],
      ["$0.29", 1, "Snakebite Case"],
      [1.1, 2, "Revolution Case", "下单成功", "earlier reply"],
      [0.5, 1, "Danger Zone Case"],
      [null, null, null, "只有备注"]
    ])");

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string out = maskDuration(r.out);
    // A row without an item has no line; the row after the last item is not counted.
    for (const auto& [row, shown] : std::vector<std::pair<int, bool>>{
             {1, true}, {2, false}, {3, true}, {4, true}, {5, true}, {6, false}}) {
      EXPECT_EQ(out.find(rowLine(row, 5)) != std::string::npos, shown) << row << "\n" << out;
    }
    EXPECT_EQ(out.find("正在处理第6行"), std::string::npos) << out;
    EXPECT_NE(out.find(lines({rowLine(3, 5), "价格无法识别: \"$0.29\"（只填数字，例如 0.29）\n",
                              rowLine(4, 5)})),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(lines(
            {kSummaryHead,
             "下单成功 1 行，下单失败 2 行，跳过 1 行（此前已下单），无物品 1 行，未处理 0 行\n",
             "本次下单总额 1.45 美元\n", "下单失败的行：\n",
             "  表格第4行 Snakebite Case：价格无法识别: \"$0.29\"（只填数字，例如 0.29）\n",
             "  表格第6行 Danger Zone Case：求购订单数量已达上限（success 25）\n",
             "结果已保存到 配置表.xlsx\n", "用时 …\n", kPrompt})),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("预计还需"), std::string::npos) << "no estimate without a pause";

    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0][3], "下单成功");
    // Notes in rows without an item stay as the user wrote them.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"", "", "", "备注", "给自己的说明"}));
    EXPECT_EQ(rows[2][3], "下单失败");
    EXPECT_EQ(rows[3], (std::vector<std::string>{"1.1", "2", "Revolution Case", "下单成功",
                                                 "earlier reply"}));
    EXPECT_EQ(rows[4][3], "下单失败");
    EXPECT_EQ(rows[5], (std::vector<std::string>{"", "", "", "只有备注"}));

    const std::string event = summaryEvent();
    EXPECT_NE(event.find("\"rows\":5,\"ordered\":1,\"failed\":2,\"skipped\":1,\"noItem\":1,"
                         "\"notHandled\":0,\"savedTo\":\"配置表.xlsx\",\"saveError\":\"\","
                         "\"elapsedMs\":"),
              std::string::npos)
        << event;
    EXPECT_NE(event.find(",\"orderedCents\":145,\"currency\":1,"), std::string::npos) << event;
    EXPECT_EQ(logMessages().back(), "run summary");
  }

  // A session that expires at the first order stops the run at its first row: the rest are
  // counted as not handled.
  void stoppedRun() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"market":{"createSequence":["sessionExpired"]}})");
    writeWorkbook(R"([[1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"],
                      [0.6, 1, "Snakebite Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string out = maskDuration(r.out);
    EXPECT_NE(
        out.find(lines(
            {kSummaryHead,
             "下单成功 0 行，下单失败 1 行，跳过 0 行（此前已下单），无物品 0 行，未处理 2 行\n",
             "下单失败的行：\n", "  表格第2行 Fracture Case：登录已失效\n",
             "未处理的行保持原样，再次运行时会处理它们。\n", "结果已保存到 配置表.xlsx\n",
             "用时 …\n", kPrompt})),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find(rowLine(2, 3)), std::string::npos) << out;
    EXPECT_NE(summaryEvent().find("\"failed\":1,\"skipped\":0,\"noItem\":0,\"notHandled\":2"),
              std::string::npos)
        << summaryEvent();
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][3], "下单失败");
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  }

  // A workbook of many rows ordered before and a few to order: the sheet is read ahead of the run
  // and saved through the deflating thread (it is far larger than one batch); every row comes
  // back as it was, the new results in their rows.
  void largeWorkbookRun() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(R"({"market":{}})");
    constexpr int earlier = 20000;
    std::string json = "[";
    for (int i = 0; i < earlier; ++i) {
      json += "[0.03, 10, \"Snakebite Case\", \"下单成功\", \"reply " + std::to_string(i) + "\"],";
    }
    json +=
        R"([1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"], [0.6, 1, "Danger Zone Case"]])";
    writeWorkbook(json);
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string out = maskDuration(r.out);
    EXPECT_NE(out.find("下单成功 3 行，下单失败 0 行，跳过 20000 行（此前已下单），无物品 0 行，"
                       "未处理 0 行\n"),
              std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), static_cast<size_t>(earlier + 3));
    for (int i = 0; i < earlier; ++i) {
      ASSERT_EQ(rows[static_cast<size_t>(i)],
                (std::vector<std::string>{"0.03", "10", "Snakebite Case", "下单成功",
                                          "reply " + std::to_string(i)}))
          << "row " << i + 2;
    }
    for (int i = earlier; i < earlier + 3; ++i) {
      ASSERT_EQ(rows[static_cast<size_t>(i)].size(), 5u) << "row " << i + 2;
      EXPECT_EQ(rows[static_cast<size_t>(i)][3], "下单成功") << "row " << i + 2;
    }
    EXPECT_EQ(orderRequests(market).size(), 3u);
  }
};

}  // namespace e2e
