// The trip's market and clock over the real session and the real sleep.

#include "orders/trip/trip_market.h"

#include "market/cancel_order.h"
#include "market/listing_page.h"
#include "platform/interrupt.h"

namespace orders {

market::Reply SessionMarket::postBuyOrder(const market::BuyOrder& order) {
  return market::postBuyOrder(session_, order);
}

util::Result<std::vector<market::MyBuyOrder>> SessionMarket::myBuyOrders(
    std::chrono::milliseconds limit) {
  return market::fetchMyBuyOrders(session_, limit);
}

market::Reply SessionMarket::cancelByAction(const std::string& id) {
  return market::postCancelAction(session_, id);
}

market::Reply SessionMarket::cancelByForm(const std::string& id) {
  return market::postCancelForm(session_, id);
}

market::Reply SessionMarket::buyOrderStatus(const std::string& id) {
  return market::getBuyOrderStatus(session_, id);
}

market::Reply SessionMarket::listingPage(const std::string& url) {
  return market::getListingPage(session_, url);
}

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
