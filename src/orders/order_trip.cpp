#include "orders/order_trip.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "market/buy_order.h"
#include "market/my_orders.h"
#include "orders/explain.h"
#include "orders/reply_kind.h"
#include "orders/report.h"
#include "platform/interrupt.h"
#include "platform/system.h"

namespace orders {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// "2 秒", "0.25 秒".
std::string secondsText(std::int64_t millis) {
  std::string text = std::to_string(millis / 1000);
  if (const std::int64_t rest = millis % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') {
      fraction.pop_back();
    }
    text += "." + fraction;
  }
  return text + " 秒";
}

// Whole seconds left, rounded up.
std::int64_t secondsLeft(Clock::duration left) {
  const auto millis = std::chrono::duration_cast<Millis>(left).count();
  return (std::max<std::int64_t>(millis, 0) + 999) / 1000;
}

constexpr std::string_view stopTail = "运行到此停止，后面的行未处理。";

class OrderTrip {
 public:
  OrderTrip(market::Session& session, const RunOptions& options, TripState& state,
            std::size_t dataRow, const OrderRow& row)
      : session_(session),
        options_(options),
        state_(state),
        dataRow_(dataRow),
        row_(row),
        order_{row.marketHashName, row.priceTotal, row.quantity, options.currency, ""} {}

  RowOutcome run() {
    for (;;) {
      const bool repeat = !order_.confirmationId.empty();
      if (repeat) {
        reportConfirmRepeat(row_, order_.confirmationId);
      }
      const market::Reply reply = market::postBuyOrder(session_, order_);
      const ReplyInfo info = classifyReply(reply);
      if (info.kind == ReplyKind::networkFailure) {
        ++state_.networkFailuresInARow;
      } else if (reply.sent) {
        state_.networkFailuresInARow = 0;
      }
      if (std::optional<RowOutcome> done = handle(reply, info, repeat)) {
        return *done;
      }
    }
  }

 private:
  RowOutcome outcome(OutcomeKind kind, std::string result, bool stopsRun = false) const {
    RowOutcome out{kind, std::move(result), row_.marketHashName};
    out.stopsRun = stopsRun;
    if (kind == OutcomeKind::refused) {
      out.reason = reason_;
    }
    return out;
  }

  // A refusal whose reason is not the last reply's own.
  RowOutcome refusal(std::string result, std::string reason, bool stopsRun = false) {
    reason_ = std::move(reason);
    return outcome(OutcomeKind::refused, std::move(result), stopsRun);
  }

  std::string rowName() const {
    return "第" + std::to_string(dataRow_) + "行 " + row_.marketHashName;
  }

  // What one reply leads to; nothing when the trip goes on with the next request.
  std::optional<RowOutcome> handle(const market::Reply& reply, const ReplyInfo& info, bool repeat) {
    if (repeat && info.kind == ReplyKind::needsConfirmation) {
      lastReply_ = reply;
      order_.confirmationId = info.confirmationId;
      return awaitApproval();
    }
    if (info.kind == ReplyKind::aborted) {
      // Nothing went out: the row stays as it was, unless an approval was awaited.
      if (repeat) {
        return refusal(replyText(lastReply_), "已停止等待手机确认");
      }
      return outcome(OutcomeKind::interrupted, "");
    }

    const std::string text = replyText(reply);
    reason_ = failureReason(reply, info);
    reportReply(row_, reply, info.kind == ReplyKind::accepted);
    reportNote(explainReply(reply, info));
    switch (info.kind) {
      case ReplyKind::accepted:
        return outcome(OutcomeKind::ordered, text);
      case ReplyKind::needsConfirmation:
        return startAwaiting(reply, info, text);
      case ReplyKind::rateLimited:
        return backOff(text);
      case ReplyKind::sessionExpired:
        reportNote("登录已失效：请在浏览器中重新登录 steamcommunity.com，再重新导出 cookies.txt。" +
                   std::string(stopTail));
        return outcome(OutcomeKind::refused, text, true);
      case ReplyKind::sessionMismatch:
        reportNote(
            "cookies.txt 中的 sessionid 与登录会话不一致：请在浏览器中重新登录，再重新导出 "
            "cookies.txt。" +
            std::string(stopTail));
        return outcome(OutcomeKind::refused, text, true);
      case ReplyKind::networkFailure:
        if (state_.networkFailuresInARow >= networkFailuresToStop) {
          reportNote("连续 " + std::to_string(networkFailuresToStop) + " 次网络错误，" +
                     std::string(stopTail) +
                     describeConnection(options_.connection) + "。");
          return refusal(
              text, "连续 " + std::to_string(networkFailuresToStop) + " 次网络错误，请求未发出",
              true);
        }
        if (repeat) {
          return awaitApproval();  // nothing went out: the next repeat may get through
        }
        return outcome(OutcomeKind::refused, text);
      case ReplyKind::unclear:
        return checkUnclear(text);
      case ReplyKind::activeOrderExists:
        return checkExisting(text);
      case ReplyKind::aborted:
      case ReplyKind::refused:
        break;
    }
    return outcome(OutcomeKind::refused, text);
  }

  std::optional<RowOutcome> startAwaiting(const market::Reply& reply, const ReplyInfo& info,
                                          const std::string& text) {
    if (options_.confirmWaitSeconds <= 0) {
      reportNote("config.txt 的 confirmWait 为 0：不等待确认，订单未创建。");
      return refusal(text, "需要在手机上确认（confirmWait 为 0，不等待）");
    }
    lastReply_ = reply;
    order_.confirmationId = info.confirmationId;
    awaitingSince_ = Clock::now();
    lastShown_ = *awaitingSince_;
    reportNote(rowName() + "：请在 Steam 手机应用中（或通过邮件）确认这笔求购订单。程序每 " +
               secondsText(options_.timings.confirmRepeatMillis) + "重新提交一次，最多等待 " +
               std::to_string(options_.confirmWaitSeconds) + " 秒；按 Ctrl+C 停止等待。");
    return awaitApproval();
  }

  // The pause before the next repeat; an outcome when the wait is over.
  std::optional<RowOutcome> awaitApproval() {
    const auto now = Clock::now();
    const auto limit = std::chrono::seconds(options_.confirmWaitSeconds);
    const auto waited = now - *awaitingSince_;
    if (waited >= limit) {
      reportNote(rowName() + "：等待确认已满 " + std::to_string(options_.confirmWaitSeconds) +
                 " 秒（config.txt 的 confirmWait），不再等待：订单未创建，本行记为下单失败。");
      return refusal(replyText(lastReply_),
                     "等待手机确认超时（" + std::to_string(options_.confirmWaitSeconds) + " 秒）");
    }
    if (now - lastShown_ >= std::chrono::seconds(options_.timings.countdownStepSeconds)) {
      reportNote("仍在等待确认，还剩 " + std::to_string(secondsLeft(limit - waited)) + " 秒");
      lastShown_ = now;
    }
    const std::int64_t pause =
        std::min<std::int64_t>(options_.timings.confirmRepeatMillis,
                               std::chrono::duration_cast<Millis>(limit - waited).count());
    if (!platform::sleepMillisUnlessInterrupted(pause)) {
      reportNote("已停止等待确认：订单未创建，本行记为下单失败。");
      return refusal(replyText(lastReply_), "已停止等待手机确认");
    }
    return std::nullopt;
  }

  // The wait before the same request goes again; an outcome when there is no further try.
  std::optional<RowOutcome> backOff(const std::string& text) {
    const std::vector<std::int64_t>& waits = options_.timings.backoffSeconds;
    if (backoffs_ >= waits.size()) {
      reportNote("市场仍在限制请求：请稍后再运行，并调大 config.txt 中的 interval。" +
                 std::string(stopTail));
      return outcome(OutcomeKind::refused, text, true);
    }
    std::int64_t left = std::max<std::int64_t>(waits[backoffs_++], 0);
    reportNote("市场限制了请求频率：" + std::to_string(left) +
               " 秒后重新提交本行（按 Ctrl+C 停止）。");
    const std::int64_t step = std::max<std::int64_t>(options_.timings.countdownStepSeconds, 1);
    while (left > 0) {
      const std::int64_t chunk = std::min(step, left);
      if (!platform::sleepMillisUnlessInterrupted(chunk * 1000)) {
        // Nothing was created: the row stays as it was.
        return outcome(OutcomeKind::interrupted, "");
      }
      left -= chunk;
      if (left > 0) {
        reportNote("还剩 " + std::to_string(left) + " 秒重新提交");
      }
    }
    return std::nullopt;
  }

  // What the account's buy orders say about this row's order.
  struct Look {
    std::optional<market::MyBuyOrder> same;  // active, same hash name, unit price and quantity
    bool sameItem = false;                   // an active order for the item, of any kind
  };

  util::Result<Look> lookUp() {
    reportNote("正在查询“我的求购”…");
    util::Result<std::vector<market::MyBuyOrder>> mine = market::fetchMyBuyOrders(session_);
    if (!mine) {
      reportOrderCheck(row_, "", &mine.error());
      return mine.error();
    }
    const std::int64_t cents = unitCents(row_.price).value_or(-1);
    Look look;
    for (const market::MyBuyOrder& order : *mine) {
      if (order.hashName != row_.marketHashName || order.quantityRemaining <= 0) {
        continue;
      }
      look.sameItem = true;
      if (order.priceCents == cents && order.quantity == row_.quantity && !look.same) {
        look.same = order;
      }
    }
    reportOrderCheck(row_, look.same ? look.same->buyOrderId : "", nullptr);
    return look;
  }

  RowOutcome checkUnclear(const std::string& text) {
    util::Result<Look> look = lookUp();
    if (!look) {
      reportNote("无法核实订单是否已创建（" + look.error().text +
                 "）：请到网站的“我的求购”中查看该订单。");
      return refusal(text + "（无法核实订单是否已创建，请到网站的“我的求购”中查看）",
                     reason_ + "，无法核实，请到“我的求购”查看");
    }
    if (!look->same) {
      reportNote("“我的求购”中没有这笔订单：订单未创建。");
      return refusal(text, reason_ + "，“我的求购”中没有这笔订单");
    }
    const std::string& id = look->same->buyOrderId;
    reportNote("已在“我的求购”中找到这笔订单（buy_orderid=" + id + "），记为下单成功。");
    return outcome(OutcomeKind::ordered,
                   text + "（已在“我的求购”中找到该订单，buy_orderid=" + id + "）");
  }

  RowOutcome checkExisting(const std::string& text) {
    util::Result<Look> look = lookUp();
    if (!look) {
      reportNote("无法查询“我的求购”（" + look.error().text +
                 "）：请到网站上查看该物品已有的求购订单。");
      return refusal(text + "（无法查询“我的求购”核对已有订单，请到网站上查看）",
                     reason_ + "，无法查询“我的求购”");
    }
    if (look->same) {
      const std::string& id = look->same->buyOrderId;
      reportNote("“我的求购”中已有价格和数量都相同的这笔订单（buy_orderid=" + id +
                 "），记为下单成功。");
      return outcome(OutcomeKind::ordered, text + "（该订单此前已存在，buy_orderid=" + id + "）");
    }
    if (look->sameItem) {
      reportNote("该物品已有价格或数量不同的求购订单：需先在网站上取消它，才能按本行下单。");
      return refusal(text, "已有该物品价格或数量不同的求购，需先取消");
    }
    reportNote("“我的求购”中没有该物品的订单（可能刚成交或已取消）：订单未创建，可稍后重新运行。");
    return outcome(OutcomeKind::refused, text);
  }

  market::Session& session_;
  const RunOptions& options_;
  TripState& state_;
  std::size_t dataRow_;
  const OrderRow& row_;
  market::BuyOrder order_;
  market::Reply lastReply_;  // the last reply that asked for approval
  std::optional<Clock::time_point> awaitingSince_;
  Clock::time_point lastShown_;
  std::size_t backoffs_ = 0;  // the rate-limit waits so far
  std::string reason_;        // why the row fails if it fails now: the last reply's reason
};

}  // namespace

RowOutcome placeOrder(market::Session& session, const RunOptions& options, TripState& state,
                      std::size_t dataRow, const OrderRow& row) {
  return OrderTrip(session, options, state, dataRow, row).run();
}

}  // namespace orders
