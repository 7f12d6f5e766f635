#pragma once

// The fixture of the end-to-end cases of the market's answers: shorter waits, the stand-in's
// market model, the replies and messages the cases send, and the check that every order the
// market created is recorded. The case groups build on it, one header each, and MarketCases
// (e2e_market_cases.h) holds them all.

#include <map>
#include <string>
#include <vector>

#include "app/e2e_fixture.h"

namespace e2e {

const char kNeedConfirmationFirst[] =
    R"({"need_confirmation":true,"confirmation":{"confirmation_id":"13755670579162464311"},)"
    R"("success":22})";
const char kFirstConfirmationId[] = "13755670579162464311";
const char kFirstOrderId[] = "7400000001";
const char kStopTail[] = "运行到此停止，后面的行未处理。";

inline std::string acceptedWith(const std::string& id) {
  return R"({"success":1,"buy_orderid":")" + id + R"("})";
}

inline std::string marketMessage(int success, const std::string& message) {
  return R"({"success":)" + std::to_string(success) + R"(,"message":")" + message + R"("})";
}

const char kMessage29[] =
    "You already have an active buy order for this item. You will need to either cancel that "
    "order, or wait for it to be fulfilled before you can place a new order.";
const char kMessage8[] =
    "Sorry! We had trouble hearing back from the Steam servers about your order. Double check "
    "whether or not your order has actually been created or not. If it has not, please try again "
    "later.";
const char kMessage84[] =
    "You have tried too many purchases without confirmation. Please wait a few minutes before "
    "trying again.";

class MarketFixture : public EndToEnd {
 protected:
  void SetUp() override {
    // Shorter waits than the shipped ones: 0.1 s between repeats, 1 s and 2 s when limited.
    env_["BUYORDERS_TEST_CONFIRM_REPEAT_MS"] = "100";
    env_["BUYORDERS_TEST_BACKOFF_SECONDS"] = "1,2";
    EndToEnd::SetUp();
  }

  virtual testsupport::StandInOptions standInOptions() { return {}; }

  // A script that lets the stand-in's market model answer, with these settings.
  static std::string model(const std::string& settings) { return R"({"market":)" + settings + "}"; }

  std::string cell(const std::vector<std::vector<std::string>>& rows, size_t row, size_t column) {
    return row < rows.size() && column < rows[row].size() ? rows[row][column] : "";
  }

  // No item was ordered twice, and every order the market created is on a row recorded 下单成功.
  void expectCreatedOrdersRecorded(const testsupport::StandIn& market) {
    auto rows = readWorkbook();
    std::map<std::string, int> count;
    for (const auto& order : market.createdOrders()) {
      EXPECT_EQ(++count[order.hashName], 1) << "ordered twice: " << order.hashName;
      bool recorded = false;
      for (size_t i = 0; i < rows.size(); ++i) {
        recorded =
            recorded || (cell(rows, i, 2) == order.hashName && cell(rows, i, 3) == "下单成功");
      }
      EXPECT_TRUE(recorded) << "created but not recorded: " << order.hashName;
    }
  }

  // The form of the first request with the confirmation field where the form sorts it.
  static std::string withConfirmation(const std::string& body, const std::string& id) {
    const std::string before = "billing_state=&";
    std::string out = body;
    out.insert(out.find(before) + before.size(), "confirmation=" + id + "&");
    return out;
  }
};

}  // namespace e2e
