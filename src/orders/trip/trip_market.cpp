// The real market calls and clock of a run, over the session and the platform.

#include "orders/trip/trip_market.h"

#include "market/cancel_order.h"
#include "market/listing_page.h"
#include "market/wallet.h"
#include "platform/interrupt.h"
#include "platform/system.h"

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

util::Result<market::Wallet> SessionMarket::wallet(const ProgressHook& onProgress) {
  if (!onProgress) {
    return market::fetchWallet(session_);
  }
  // The run's own hook (the countdown after an interrupt) goes on; `onProgress` is added to it
  // for the read and taken off after it.
  market::Client& client = session_.client();
  const auto runHook = client.progressHook();
  client.setProgressHook([runHook, onProgress](const market::RequestProgress& progress) {
    if (runHook) {
      runHook(progress);
    }
    onProgress(progress);
  });
  util::Result<market::Wallet> wallet = market::fetchWallet(session_);
  client.setProgressHook(runHook);
  return wallet;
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

bool RealWaiter::aborted() {
  return platform::abortRequested();
}

util::LocalTime RealWaiter::localNow() {
  return platform::localNow();
}

}  // namespace orders
