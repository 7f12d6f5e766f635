#pragma once

// What the run needs from the world, as small interfaces: the market calls it makes, a clock
// whose waits an interrupt may end, and the sink its lines go to (line_sink.h). app builds the
// real ones once (the session's HTTP client, the steady clock and interruptible sleeps, the
// console) and hands them down; tests hand the run a scripted market and a fake clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "market/buy_order.h"
#include "market/client.h"
#include "market/my_orders.h"
#include "market/session.h"
#include "market/wallet.h"
#include "orders/core/line_sink.h"
#include "util/error.h"

namespace orders {

// The market calls of the run, one exchange each. None prints or waits beyond its exchange.
// A new call is a new virtual function here, with its real one in SessionMarket.
class TripMarket {
 public:
  virtual ~TripMarket() = default;
  // Posts the buy-order form of `order`; the reply as it came (transport failures included).
  virtual market::Reply postBuyOrder(const market::BuyOrder& order) = 0;
  // The account's active buy orders, asked for within `limit`; an error of kind notLoggedIn when
  // the market answered as to a visitor who is not logged in.
  virtual util::Result<std::vector<market::MyBuyOrder>> myBuyOrders(
      std::chrono::milliseconds limit = market::requestTimeLimit) = 0;
  // Cancels buy order `id` through the query API's mutation; the reply as it came.
  virtual market::Reply cancelByAction(const std::string& id) = 0;
  // Cancels buy order `id` through the older form; the reply as it came.
  virtual market::Reply cancelByForm(const std::string& id) = 0;
  // The state of buy order `id` (getbuyorderstatus); the reply as it came.
  virtual market::Reply buyOrderStatus(const std::string& id) = 0;
  // The listing page at `url` (a group's, group_resolve.h); the reply as it came.
  virtual market::Reply listingPage(const std::string& url) = 0;
  // The account's wallet (its currency and balance), or why it could not be read (notLoggedIn:
  // the session has expired). `onProgress`, when set, is told of the read's progress as it waits.
  using ProgressHook = std::function<void(const market::RequestProgress&)>;
  virtual util::Result<market::Wallet> wallet(const ProgressHook& onProgress = {}) = 0;
};

// The market through the run's session.
class SessionMarket final : public TripMarket {
 public:
  explicit SessionMarket(market::Session& session) : session_(session) {}
  market::Reply postBuyOrder(const market::BuyOrder& order) override;
  util::Result<std::vector<market::MyBuyOrder>> myBuyOrders(
      std::chrono::milliseconds limit) override;
  market::Reply cancelByAction(const std::string& id) override;
  market::Reply cancelByForm(const std::string& id) override;
  market::Reply buyOrderStatus(const std::string& id) override;
  market::Reply listingPage(const std::string& url) override;
  util::Result<market::Wallet> wallet(const ProgressHook& onProgress) override;

 private:
  market::Session& session_;
};

// The trip's clock: the pause before an order, the waits between approval repeats and the
// rate-limit backoffs all go through it.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Milliseconds since a fixed start of this waiter's own.
  virtual std::int64_t nowMillis() = 0;
  // Waits `millis` (negative as zero). False when an interrupt ended the wait early or had
  // already arrived: the trip then starts no new request.
  virtual bool wait(std::int64_t millis) = 0;
  // True once an interrupt has arrived, also while a request was in flight.
  virtual bool interrupted() = 0;
  // True once a second interrupt gave up the request in flight.
  virtual bool aborted() = 0;
  // The local time now (the run's timestamps in the workbook).
  virtual util::LocalTime localNow() = 0;
};

// The steady clock and sleeps that the run's interrupt flag ends.
class RealWaiter final : public Waiter {
 public:
  std::int64_t nowMillis() override;
  bool wait(std::int64_t millis) override;
  bool interrupted() override;
  bool aborted() override;
  util::LocalTime localNow() override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The world one run works in, built once by its caller.
struct RunWorld {
  TripMarket& market;
  Waiter& clock;
  LineSink& out;
};

}  // namespace orders
