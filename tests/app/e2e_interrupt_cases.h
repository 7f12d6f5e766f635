#pragma once

// End-to-end cases of a Ctrl+C while the market does not answer an order: the console counts
// down the request in flight, the look at the account's orders that settles the unclear outcome
// gets its short limit, and the run ends at the exit prompt with its summary. Registered for Linux
// and Wine in e2e_interrupt_posix_test.cpp (e2e_case_runner.h).

#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/e2e_fixture.h"
#include "app/e2e_live_run.h"
#include "platform/interrupt.h"

namespace e2e {

// The countdown's line for `seconds` left.
inline std::string replyWaitLine(int seconds) {
  return "正在等待市场回复，最多还需 " + std::to_string(seconds) +
         " 秒（再按一次 Ctrl+C 立即中止当前请求）\n";
}

class InterruptCases : public EndToEnd {
 protected:
  // The seconds of the countdown's lines in `text`, in order.
  static std::vector<int> countdown(const std::string& text) {
    const std::string head = "正在等待市场回复，最多还需 ";
    std::vector<int> out;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      out.push_back(std::stoi(text.substr(at + head.size())));
    }
    return out;
  }

  // The market takes the order and its reply hangs (the connection is dropped after a while);
  // a Ctrl+C comes while it is in flight. The look at the account's orders then answers, or
  // hangs past its limit.
  void ctrlCWhileTheOrderHangs() {
    struct Case {
      std::string label;
      std::string querySequence;  // the query API's answers to the look
      std::string status;         // column D of the row
      std::string resultHas;      // a part of column E
      std::vector<int> lookCountdown;
    };
    const std::vector<Case> cases{
        {"the look finds the order", "[]", "下单成功", "（已在“我的求购”中找到该订单，", {15}},
        {"the look hangs past its limit",
         R"([{"result":500,"delayMs":60000}])",
         "下单失败",
         "（结果不明，连接在回复前中断，无法核实，请到“我的求购”查看）",
         {15, 5}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      testsupport::StandIn market(standInOptions());
      ASSERT_EQ(market.failure(), "");
      market.script(R"({"market":{"default":{"result":"drop","delayMs":11500},)"
                    R"("querySequence":)" +
                    c.querySequence + "}}");
      writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
      fs::remove_all(dir_.file("bin/" + programName_ + ".log"));
      LiveRun live(processSpec(market, ""));
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (orderRequests(market).empty() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_EQ(orderRequests(market).size(), 1u);
      live.signal(SIGINT);

      // The first line of the countdown shows while the request is still in flight, not with
      // the row's other lines at its end.
      ASSERT_TRUE(live.readUntil([](const std::string& out) {
        return out.find("正在等待市场回复") != std::string::npos;
      })) << live.output();
      EXPECT_EQ(live.output().find("正在查询“我的求购”"), std::string::npos) << live.output();

      ASSERT_TRUE(live.readUntilEndsWith(kPrompt, 90)) << live.output();
      const std::string out = maskDuration(live.output());
      const std::size_t notice = out.find(platform::firstInterruptNotice);
      const std::size_t look = out.find("正在查询“我的求购”…\n");
      const std::size_t summary = out.find(kSummaryHead);
      ASSERT_NE(notice, std::string::npos) << out;
      ASSERT_NE(look, std::string::npos) << out;
      ASSERT_NE(summary, std::string::npos) << out;
      EXPECT_LT(notice, look);
      EXPECT_LT(look, summary);

      // The order's request: at the interrupt, then every ten seconds, until it ends.
      const std::vector<int> post = countdown(out.substr(notice, look - notice));
      ASSERT_GE(post.size(), 2u) << out;
      EXPECT_LE(post[0], 120);
      for (std::size_t i = 1; i < post.size(); ++i) {
        EXPECT_GE(post[i - 1] - post[i], 10) << out;
      }
      // The look: from its own short limit.
      EXPECT_EQ(countdown(out.substr(look, summary - look)), c.lookCountdown) << out;
      EXPECT_NE(out.find(replyWaitLine(15)), std::string::npos) << out;
      EXPECT_EQ(countdown(out.substr(summary)), std::vector<int>{}) << out;
      EXPECT_NE(
          out.find(lines({"结果已保存到 配置表.xlsx\n", "用时 …\n",
                          "运行已中断：不再下新的订单，已完成的行已保存到工作簿。\n", kPrompt})),
          std::string::npos)
          << out;

      live.type("\n");
      EXPECT_EQ(live.endedWithin(10000), std::optional<int>(0)) << live.output();
      EXPECT_EQ(orderRequests(market).size(), 1u) << "no order after the interrupt";
      const auto rows = readWorkbook();
      ASSERT_EQ(rows.size(), 2u);
      ASSERT_GE(rows[0].size(), 5u);
      EXPECT_EQ(rows[0][3], c.status);
      EXPECT_NE(rows[0][4].find(c.resultHas), std::string::npos) << rows[0][4];
      EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
      const std::vector<std::string> messages = logMessages();
      EXPECT_NE(std::find(messages.begin(), messages.end(), "request wait"), messages.end());
    }
  }
};

}  // namespace e2e
