#pragma once

// The scripted market and the fake clock the trip's unit tests run over.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orders/trip_market.h"

namespace orders::testing {

// A market that answers the trip's calls from a script, and keeps what it was asked.
class ScriptedMarket final : public orders::TripMarket {
 public:
  ScriptedMarket(std::vector<market::Reply> replies,
                 std::vector<util::Result<std::vector<market::MyBuyOrder>>> answers,
                 std::vector<market::Reply> cancelReplies = {},
                 std::vector<market::Reply> statusReplies = {})
      : replies_(std::move(replies)),
        looks_(std::move(answers)),
        cancels_(std::move(cancelReplies)),
        statuses_(std::move(statusReplies)) {}

  market::Reply postBuyOrder(const market::BuyOrder& order) override {
    posted.push_back(order);
    calls.push_back("post " + std::to_string(order.quantity));
    if (posted.size() > replies_.size()) {
      ADD_FAILURE() << "more posts than the script has replies";
      return market::Reply{};
    }
    return replies_[posted.size() - 1];
  }

  util::Result<std::vector<market::MyBuyOrder>> myBuyOrders() override {
    ++looks;
    calls.push_back("look");
    if (looks > looks_.size()) {
      ADD_FAILURE() << "more looks than the script has answers";
      return std::vector<market::MyBuyOrder>{};
    }
    return looks_[looks - 1];
  }

  // The cancels (the mutation, then the form) take cancelReplies in turn, the status looks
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

  std::vector<market::BuyOrder> posted;
  std::size_t looks = 0;
  std::vector<std::string> calls;  // every call in order: "post 2", "look", "status 7", ...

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
  std::size_t cancelsTaken_ = 0;
  std::size_t statusesTaken_ = 0;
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
      return false;
    }
    now_ += std::max<std::int64_t>(millis, 0);
    return true;
  }
  std::vector<std::int64_t> waits;

 private:
  int interruptAt_;
  std::int64_t now_ = 0;
};

}  // namespace orders::testing
