#pragma once

// End-to-end cases of the approval in the mobile app: approved after a wait, a wait that runs out
// or is declined, no wait at all, and a confirmation id given as a large number. Shared by the
// Linux and the Wine runners through MarketCases (e2e_market_cases.h).

#include <string>
#include <vector>

#include "app/e2e_market_fixture.h"

namespace e2e {

class MarketApprovalCases : public MarketFixture {
 protected:
  // A: the order waits for approval, is repeated with the confirmation id and placed once
  // approved; the next row goes on.
  void approvedAfterAWait() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(
        model(lines({R"({"items":{)", jsonText(kRedline), R"(:{"confirm":{"afterMs":1500}}}})"})));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 30\n");
    writeWorkbook(lines({"[[0.29, 5, ", jsonText(kRedline), R"(], [1.1, 2, "Fracture Case"]])"}));

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto created = market.createdOrders();
    ASSERT_EQ(created.size(), 2u) << r.out;
    EXPECT_EQ(created[0].hashName, kRedline);
    EXPECT_EQ(created[0].confirmationId, kFirstConfirmationId);
    EXPECT_EQ(created[0].priceTotal, 145);
    EXPECT_EQ(created[1].hashName, "Fracture Case");

    EXPECT_NE(r.out.find(
                  lines({rowLine(1, 2), "第1行: ", kRedline, " 单价 0.29 × 5 = 1.45 美元\n",
                         kRedline, " ", kNeedConfirmationFirst,
                         "\n说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场"
                         "不会创建它。\n第1行 ",
                         kRedline,
                         "：请在 Steam 手机应用中（或通过邮件）确认这笔求购订单。程序每 0.1 "
                         "秒重新提交一次，最多等待 30 秒；按 Ctrl+C 停止等待。\n",
                         kRedline, " ", acceptedWith(created[0].buyOrderId), "\n", rowLine(2, 2)})),
              std::string::npos)
        << r.out;

    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", kRedline, "下单成功",
                                                 acceptedWith(created[0].buyOrderId)}));
    EXPECT_EQ(cell(rows, 1, 3), "下单成功");

    // The first request as always, then the same request with the confirmation id, fresh each
    // time, until the approval.
    auto requests = orderRequests(market);
    ASSERT_GE(requests.size(), 4u);
    const auto& first = requests[0];
    EXPECT_EQ(first.body.find("confirmation="), std::string::npos);
    std::vector<std::string> ids;
    for (size_t i = 1; i + 1 < requests.size(); ++i) {
      EXPECT_EQ(requests[i].body, withConfirmation(first.body, kFirstConfirmationId)) << i;
      EXPECT_EQ(requests[i].values("referer"), first.values("referer"));
      EXPECT_EQ(requests[i].values("cookie"), first.values("cookie"));
      EXPECT_EQ(requests[i].values("origin"), first.values("origin"));
      EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, 90) << i;
      ids.push_back(kFirstConfirmationId);
    }
    EXPECT_GE(requests[requests.size() - 2].timeMs - first.timeMs, 1500);
    expectCreatedOrdersRecorded(market);

    // Each repeat is in the run log with its confirmation id.
    std::vector<std::string> repeats;
    for (const auto& line : logLines()) {
      auto v = util::readLeadingValue(line);
      if (v && util::stringMember(*v, "message") == "order confirm") {
        EXPECT_EQ(util::stringMember(*v, "MarketHashName"), kRedline);
        repeats.push_back(util::stringMember(*v, "confirmation_id"));
      }
    }
    EXPECT_EQ(repeats, ids);
  }

  // A: an approval that does not come in confirmWait seconds, and one that is declined, fail
  // their rows; the run goes on.
  void waitRunsOutOrDeclined() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(
        model(lines({R"({"items":{)", jsonText(kRedline), R"(:{"confirm":{}},)",
                     R"("Fracture Case":{"confirm":{"afterRepeats":2,"decline":true}}}})"})));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 1\n");
    writeWorkbook(lines({"[[0.29, 5, ", jsonText(kRedline),
                         R"(], [1.1, 2, "Fracture Case"], [0.5, 1, "Revolution Case"]])"}));

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(
        r.out.find(lines({"第1行 ", kRedline,
                          "：等待确认已满 1 秒（config.txt 的 confirmWait），不再等待：订单未创建"
                          "，本行记为下单失败。\n",
                          rowLine(2, 3)})),
        std::string::npos)
        << r.out;
    const std::string declined = marketMessage(2, "The purchase was declined in the mobile app.");
    // The decline is told in Chinese after the reply, which is shown once.
    EXPECT_NE(
        r.out.find("Fracture Case " + declined +
                   "\n第2行 Fracture Case：这笔订单已在 Steam 手机应用中被拒绝，订单未创建。\n" +
                   rowLine(3, 3)),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  表格第3行 Fracture Case：已在手机应用中拒绝，订单未创建\n"),
              std::string::npos)
        << r.out;

    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "0.29", "5", kRedline, "下单失败",
                           kNeedConfirmationFirst + std::string("（等待手机确认超时，1 秒）")}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单失败",
                                                 declined + "（已在手机应用中拒绝，订单未创建）"}));
    EXPECT_EQ(cell(rows, 2, 3), "下单成功");

    auto created = market.createdOrders();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].hashName, "Revolution Case");
    expectCreatedOrdersRecorded(market);

    // The first row waited its second: its repeats span it.
    auto requests = orderRequests(market);
    std::vector<double> redline;
    for (const auto& request : requests) {
      if (request.body.find("Redline") != std::string::npos) {
        redline.push_back(request.timeMs);
      }
    }
    ASSERT_GE(redline.size(), 3u);
    EXPECT_GE(redline.back() - redline.front(), 900);
  }

  // A: confirmWait 0 does not wait: the first reply is the row's result.
  void confirmWaitZero() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"default":{"confirm":true}})"));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 0\n");
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(
        r.out.find(lines({"Fracture Case ", kNeedConfirmationFirst,
                          "\n说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场"
                          "不会创建它。\nconfig.txt 的 confirmWait 为 0：不等待确认，订单未创建"
                          "。\n",
                          kNoOrdersWritten, kSummaryHead})),
        std::string::npos)
        << r.out;
    EXPECT_EQ(orderRequests(market).size(), 1u);
    EXPECT_EQ(readWorkbook()[0],
              (std::vector<std::string>{
                  "1.1", "2", "Fracture Case", "下单失败",
                  kNeedConfirmationFirst +
                      std::string("（需要在手机上确认，confirmWait 为 0，不等待）")}));
    EXPECT_TRUE(market.createdOrders().empty());
  }

  // A: a confirmation id given as a number beyond 2^63 goes back digit for digit.
  void numericConfirmationId() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    const std::string need =
        R"({"need_confirmation":true,"confirmation":{"confirmation_id":18446744073709551617},)"
        R"("success":22})";
    market.script(lines({R"({"paths":{"/market/createbuyorder/":[{"status":406,"body":)",
                         jsonText(need), R"(},{"status":406,"body":)", jsonText(need),
                         R"(},{"body":)", jsonText(kAccepted), "}]}}"}));
    writeConfig("httpProxy: 0\ninterval: 0\nconfirmWait: 30\n");
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    auto requests = orderRequests(market);
    ASSERT_EQ(requests.size(), 3u) << r.out;
    EXPECT_EQ(requests[1].body, withConfirmation(requests[0].body, "18446744073709551617"));
    EXPECT_EQ(requests[2].body, requests[1].body);
    EXPECT_EQ(readWorkbook()[0],
              (std::vector<std::string>{"1.1", "2", "Fracture Case", "下单成功", kAccepted}));
  }
};

}  // namespace e2e
