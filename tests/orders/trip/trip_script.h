#pragma once

// The run's world for its unit tests: a market that answers from a script, a clock that moves
// only when waited on, and a line sink that keeps what was said.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "orders/core/line_sink.h"
#include "orders/trip/trip_market.h"

namespace trip_script {
// A market that answers the trip's calls from a script, and keeps what it was asked.
class ScriptedMarket final : public orders::TripMarket {
 public:
  ScriptedMarket(std::vector<market::Reply> replies,
                 std::vector<util::Result<std::vector<market::MyBuyOrder>>> answers,
                 std::vector<market::Reply> cancelReplies = {},
                 std::vector<market::Reply> statusReplies = {},
                 std::vector<market::Reply> pageReplies = {})
      : replies_(std::move(replies)),
        looks_(std::move(answers)),
        cancels_(std::move(cancelReplies)),
        statuses_(std::move(statusReplies)),
        pages_(std::move(pageReplies)) {}

  market::Reply postBuyOrder(const market::BuyOrder& order) override {
    posted.push_back(order);
    calls.push_back("post " + std::to_string(order.quantity));
    if (static_cast<int>(posted.size()) - 1 == interruptInPost) {
      *interrupt = true;
    }
    if (posted.size() > replies_.size()) {
      ADD_FAILURE() << "more posts than the script has replies";
      return market::Reply{};
    }
    return replies_[posted.size() - 1];
  }

  util::Result<std::vector<market::MyBuyOrder>> myBuyOrders(
      std::chrono::milliseconds limit) override {
    ++looks;
    lookLimits.push_back(limit);
    calls.push_back("look");
    if (looks > looks_.size()) {
      ADD_FAILURE() << "more looks than the script has answers";
      return std::vector<market::MyBuyOrder>{};
    }
    return looks_[looks - 1];
  }

  // The cancels (the form, then the mutation) take cancelReplies in turn, the status looks
  // statusReplies; a script run out answers HTTP 500.
  market::Reply cancelByAction(const std::string& id) override {
    calls.push_back("cancel action " + id);
    return next(cancels_, cancelsTaken_);
  }
  market::Reply cancelByForm(const std::string& id) override {
    calls.push_back("cancel form " + id);
    return next(cancels_, cancelsTaken_);
  }
  market::Reply buyOrderStatus(const std::string& id) override {
    calls.push_back("status " + id);
    return next(statuses_, statusesTaken_);
  }

  // The listing pages take pageReplies in turn.
  market::Reply listingPage(const std::string& url) override {
    calls.push_back("page " + url);
    if (pagesTaken_ >= pages_.size()) {
      ADD_FAILURE() << "more page reads than the script has replies";
      return market::Reply{};
    }
    return pages_[pagesTaken_++];
  }

  util::Result<market::Wallet> wallet(const ProgressHook& /*onProgress*/) override {
    calls.push_back("wallet");
    return walletAnswer;
  }

  std::vector<market::BuyOrder> posted;
  std::size_t looks = 0;
  std::vector<std::string> calls;  // every call in order: "post 2", "look", "page <url>", ...
  std::vector<std::chrono::milliseconds> lookLimits;
  // An interrupt arrives, raising `*interrupt`, while the post numbered so (from 0) is in flight.
  int interruptInPost = -1;
  bool* interrupt = nullptr;
  // What the wallet read answers.
  util::Result<market::Wallet> walletAnswer = util::makeError("no wallet in the script");

 private:
  static market::Reply next(const std::vector<market::Reply>& script, std::size_t& taken) {
    if (taken >= script.size()) {
      ++taken;
      market::Reply failed;
      failed.status = 500;
      failed.sent = true;
      return failed;
    }
    return script[taken++];
  }

  std::vector<market::Reply> replies_;
  std::vector<util::Result<std::vector<market::MyBuyOrder>>> looks_;
  std::vector<market::Reply> cancels_;
  std::vector<market::Reply> statuses_;
  std::vector<market::Reply> pages_;
  std::size_t cancelsTaken_ = 0;
  std::size_t statusesTaken_ = 0;
  std::size_t pagesTaken_ = 0;
};

// A clock that moves only when waited on; the wait numbered `interruptAt` (from 0) is cut short
// by an interrupt.
class FakeClock final : public orders::Waiter {
 public:
  explicit FakeClock(int interruptAt) : interruptAt_(interruptAt) {}
  std::int64_t nowMillis() override { return now_; }
  bool wait(std::int64_t millis) override {
    waits.push_back(millis);
    if (static_cast<int>(waits.size()) - 1 == interruptAt_) {
      interrupt = true;
    }
    if (interrupt) {
      return false;
    }
    now_ += std::max<std::int64_t>(millis, 0);
    return true;
  }
  bool interrupted() override { return interrupt; }
  bool aborted() override { return abort; }
  util::LocalTime localNow() override { return {2027, 1, 4, 8, 0, 0, 8 * 3600}; }
  std::vector<std::int64_t> waits;
  bool interrupt = false;  // an interrupt has arrived
  bool abort = false;      // a second interrupt gave up the request in flight

 private:
  int interruptAt_;
  std::int64_t now_ = 0;
};

// A line sink that keeps the console's text and the run log's lines.
class KeptLines final : public orders::LineSink {
 public:
  KeptLines() {
    log_.setSink(util::RunLog::Sink{[this](std::string_view line) {
                                      logged.emplace_back(line);
                                      return util::Status{};
                                    },
                                    [] { return util::LocalTime{2027, 1, 4, 8, 0, 0, 0}; },
                                    nullptr});
  }
  void write(std::string_view text) override { console += text; }
  util::RunLog& log() override { return log_; }
  void hold() override { log_.hold(); }
  void flush() override { log_.flush(); }
  void showHeld() override { log_.flush(); }
  // Whether a run-log line holds `text`.
  bool logHas(std::string_view text) const {
    return std::any_of(logged.begin(), logged.end(),
                       [&](const std::string& line) { return line.find(text) != line.npos; });
  }

  std::string console;
  std::vector<std::string> logged;

 private:
  util::RunLog log_;
};

inline market::Reply answer(long status, std::string body) {
  market::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.sent = true;
  return r;
}

inline market::Reply networkError(bool sent) {
  market::Reply r;
  r.error = util::makeError("Post \"https://steamcommunity.com/market/createbuyorder/\": refused");
  r.sent = sent;
  return r;
}

inline market::Reply aborted() {
  market::Reply r;
  r.error = util::makeError(util::ErrorKind::aborted, "aborted");
  return r;
}

inline const char kConfirmId[] = "13755670579162464311";
inline const std::string kNeed =
    std::string(R"({"need_confirmation":true,"confirmation":{"confirmation_id":")") + kConfirmId +
    R"("},"success":22})";
inline const std::string kPlaced = R"({"success":1,"buy_orderid":"7400000001"})";
inline const std::string kDeclined =
    R"({"success":2,"message":"The purchase was declined in the mobile app."})";

inline market::MyBuyOrder mine(std::string name, std::int64_t cents, std::int64_t quantity,
                               std::string id, std::int64_t appid = 0, std::int64_t currency = 0) {
  market::MyBuyOrder o;
  o.hashName = std::move(name);
  o.priceCents = cents;
  o.quantity = quantity;
  o.quantityRemaining = quantity;
  o.buyOrderId = std::move(id);
  o.appid = appid;
  o.walletCurrency = currency;
  return o;
}

using Looks = std::vector<util::Result<std::vector<market::MyBuyOrder>>>;

}  // namespace trip_script
