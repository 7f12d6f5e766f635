/*
 * Plays tables of progress reports through a countdown and checks, report by report, whether it
 * gives a number of seconds or stays silent.
 */
#include "orders/trip/reply_wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the countdown shows as the client reports requests in flight, with a step of 10 seconds.
TEST(ReplyCountdown, ShowsTheTimeLeftAtTheInterruptThenEveryStep) {
  struct Report {
    std::uint64_t exchange;
    std::int64_t leftMillis;
    bool interrupted;
    // In whole seconds, unlike leftMillis; nullopt means the countdown must stay silent for this
    // report.
    std::optional<std::int64_t> shown;
  };
  struct Case {
    std::string name;
    std::vector<Report> reports;
  };
  // Steps are measured in milliseconds from the last value shown, not from the rounded seconds:
  // after 117300, the report at 107400 is only 9900 ms on and stays silent, though it too would
  // round up to 108; 107300 is exactly 10000 ms on and shows 108.
  const std::vector<Case> cases{
      {"nothing before the interrupt",
       {{1, 119900, false, std::nullopt}, {1, 100000, false, std::nullopt}}},
      {"at once when the interrupt is seen, rounded up, then each 10 seconds",
       {{1, 119900, false, std::nullopt},
        {1, 117300, true, 118},
        {1, 117200, true, std::nullopt},
        {1, 107400, true, std::nullopt},
        {1, 107300, true, 108},
        {1, 97300, true, 98},
        {1, 0, true, 0}}},
      {"a new request counts from its own limit at once",
       {{1, 60000, true, 60},
        {1, 55000, true, std::nullopt},
        {2, 14900, true, 15},
        {2, 9000, true, std::nullopt},
        {2, 4900, true, 5}}},
      {"a new request with more time left than the last one shown",
       {{1, 3000, true, 3}, {2, 120000, true, 120}}},
      {"nothing after a second interrupt ends the wait",
       {{1, 50000, true, 50}, {1, 30000, false, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, since what it shows depends on the reports before; within a case their
    // order matters.
    orders::ReplyCountdown countdown(10);
    for (const Report& r : c.reports) {
      SCOPED_TRACE(r.leftMillis);
      market::RequestProgress progress;
      progress.exchange = r.exchange;
      progress.left = std::chrono::milliseconds(r.leftMillis);
      EXPECT_EQ(countdown.next(progress, r.interrupted), r.shown);
    }
  }
}

}  // namespace
