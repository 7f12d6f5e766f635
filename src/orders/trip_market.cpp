#include "orders/trip_market.h"

#include "platform/interrupt.h"

namespace orders {

market::Reply SessionMarket::postBuyOrder(const market::BuyOrder& order) {
  return market::postBuyOrder(session_, order);
}

util::Result<std::vector<market::MyBuyOrder>> SessionMarket::myBuyOrders(
    std::chrono::milliseconds limit) {
  return market::fetchMyBuyOrders(session_, limit);
}

// Setting the system clock cannot move this count backwards; the cast drops fractions, so 1.9 ms
// gives 1.
std::int64_t RealWaiter::nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

bool RealWaiter::wait(std::int64_t millis) {
  return platform::sleepMillisUnlessInterrupted(millis);
}

bool RealWaiter::interrupted() {
  return platform::interruptRequested();
}

}  // namespace orders
