// Market replies and trip events turned into Chinese lines, column E and the summary's reason.

#include "orders/texts/explain.h"

#include <array>
#include <utility>

#include "orders/texts/currency.h"
#include "orders/texts/network_advice.h"
#include "orders/texts/reasons.h"
#include "platform/system.h"

namespace orders {
namespace {

// "2 秒", "0.25 秒".
std::string secondsText(std::int64_t millis) {
  // Turns what happened to an order into Chinese text for two readers. eventNote and endNote word
  // the console lines during and after a trip, while rowOutcome builds the row's lasting result,
  // with failureReason giving the short cause and explainReply the longer explanation of a single
  // reply. The functions keep no state and work from the reply, its parsed ReplyInfo and the
  // trip's end. Where both a long and a short text exist for a case, they have to be changed
  // together.
  std::string text = std::to_string(millis / 1000);
  if (const std::int64_t rest = millis % 1000; rest != 0) {
    // Adding 1000 and dropping the leading 1 keeps the zeros in front: 50 becomes "1050", then
    // "050", and loses its last zero to give "0.05". The loop below ends because rest is not 0, so
    // some digit is not '0'.
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') {
      fraction.pop_back();
    }
    text += "." + fraction;
  }
  return text + " 秒";
}

std::string httpDetail(long status) {
  return "HTTP " + std::to_string(status);
}

constexpr std::string_view stopTail = "运行到此停止，后面的行未处理。";

// What keeps a reply that names an order id from placing it: "HTTP 429", "success 29", a
// success that is not 1 at all (true, "1"), or that the id cannot be read.
std::string unclearIdDetail(const market::Reply& reply, const ReplyInfo& info) {
  // The first obstacle found is the one named: an HTTP status outside 200 to 299 hides whatever
  // success says. Only when the status and success raise no objection is the id itself blamed.
  if (reply.status < 200 || reply.status > 299) {
    return httpDetail(reply.status);
  }
  if (info.success && *info.success != 1) {
    return "success " + std::to_string(*info.success);
  }
  if (info.hasSuccess && !info.success) {
    return "success 不是 1";
  }
  return "订单号无法读取";
}

// Gives "" for none, so callers test for none before they put the text into a sentence.
std::string unusableText(UnusableConfirmation problem) {
  switch (problem) {
    case UnusableConfirmation::missing:
      return "回复中没有 confirmation_id";
    case UnusableConfirmation::empty:
      return "confirmation_id 为空";
    case UnusableConfirmation::notWholeNumber:
      return "confirmation_id 不是整数";
    case UnusableConfirmation::notTextOrNumber:
      return "confirmation_id 不是文字或数字";
    case UnusableConfirmation::none:
      break;
  }
  return {};
}

std::string rowName(const OrderRow& row) {
  return "第" + std::to_string(row.dataRow) + "行 " + row.marketHashName;
}

// The approval awaited was declined in the mobile app.
std::string declinedNote(const OrderRow& row) {
  return rowName(row) + "：这笔订单已在 Steam 手机应用中被拒绝，订单未创建。";
}

}  // namespace

// cancelRow tells a row that only cancels an order from one that replaces it; it picks the noun
// and drops the remark about a new order. Events with nothing to say return "", among them a plain
// reply and a repeated submission.
std::string eventNote(const TripEvent& event, const OrderRow& row, const RunOptions& options,
                      bool cancelRow) {
  const std::string order = cancelRow ? "订单" : "旧订单";
  switch (event.kind) {
    case TripEventKind::awaitingApproval:
      // The repeat interval is kept in milliseconds and the longest wait in whole seconds, so only
      // the first goes through secondsText.
      return rowName(row) + "：请在 Steam 手机应用中（或通过邮件）确认这笔求购订单。程序每 " +
             secondsText(options.timings.confirmRepeatMillis) + "重新提交一次，最多等待 " +
             std::to_string(options.confirmWaitSeconds) + " 秒；按 Ctrl+C 停止等待。";
    case TripEventKind::stillAwaiting:
      return "仍在等待确认，还剩 " + std::to_string(event.number) + " 秒";
    case TripEventKind::backoff:
      return "市场限制了请求频率：" + std::to_string(event.number) +
             " 秒后重新提交本行（按 Ctrl+C 停止）。";
    case TripEventKind::backoffLeft:
      return "还剩 " + std::to_string(event.number) + " 秒重新提交";
    case TripEventKind::lookingUp:
      return "正在查询“我的求购”…";
    case TripEventKind::cancelling:
      return "正在取消" + order + "（buy_orderid=" + event.text + "）…";
    case TripEventKind::cancelGone:
      // A negative number marks an order that is gone but whose bought count could not be read;
      // printing it would show a false count.
      if (event.number < 0) {
        return order + "（buy_orderid=" + event.text +
               "）已不在“我的求购”中，但无法读取它已买的数量。";
      }
      return order + "（buy_orderid=" + event.text + "）已取消，它已买到 " +
             std::to_string(event.number) + " 个。";
    case TripEventKind::cancelUnconfirmed:
      return "未能确认" + order + "（buy_orderid=" + event.text + "）已取消：" +
             (cancelRow ? "" : "不下新订单，") + "请到网站的“我的求购”中查看。";
    case TripEventKind::reordering:
      return "按本行价格重新下单，数量 " + std::to_string(event.number) + "。";
    case TripEventKind::replied:
    case TripEventKind::confirmRepeat:
    case TripEventKind::lookedUp:
      break;
  }
  return {};
}

std::string sessionEndedNote() {
  return "登录已失效：请在浏览器中重新登录 steamcommunity.com，再重新导出 cookies.txt。" +
         std::string(stopTail);
}

std::string stillLimitedNote() {
  return "市场仍在限制请求：请稍后再运行，并调大 config.txt 中的 interval。" +
         std::string(stopTail);
}

// stopTail closes its own sentence, so the connection advice can follow directly and only needs
// the final full stop.
std::string networkStopNote(const market::Connection& connection) {
  return "连续 " + std::to_string(networkFailuresToStop) + " 次网络错误，" + std::string(stopTail) +
         describeConnection(connection) + "。";
}

// An empty result means the ending needs no further line. The order id, lookError and reply info
// are each read only for the endings that use them.
std::string endNote(const TripOutcome& outcome, const OrderRow& row, const RunOptions& options) {
  // Empty when no look at the orders failed; the endings that quote it are those where the look
  // could not be made.
  const std::string lookError = outcome.lookError ? outcome.lookError->text : std::string();
  switch (outcome.end) {
    case TripEnd::noApprovalWait:
      return "config.txt 的 confirmWait 为 0：不等待确认，订单未创建。";
    case TripEnd::approvalTimedOut:
      return rowName(row) + "：等待确认已满 " + std::to_string(options.confirmWaitSeconds) +
             " 秒（config.txt 的 confirmWait），不再等待：订单未创建，本行记为下单失败。";
    case TripEnd::approvalStopped:
      return "已停止等待确认：订单未创建，本行记为下单失败。";
    case TripEnd::sessionEnded:
      // A mismatched sessionid ends the session as an expired login does, but the user is told
      // about the cookie file's contents and not about an expiry.
      if (outcome.info.kind == ReplyKind::sessionMismatch) {
        return "cookies.txt 中的 sessionid 与登录会话不一致：请在浏览器中重新登录，再重新导出 "
               "cookies.txt。" +
               std::string(stopTail);
      }
      return sessionEndedNote();
    case TripEnd::stillLimited:
      return stillLimitedNote();
    case TripEnd::networkKeepsFailing:
      return networkStopNote(options.connection);
    case TripEnd::unclearFound:
      return "已在“我的求购”中找到这笔订单（buy_orderid=" + outcome.orderId + "），记为下单成功。";
    case TripEnd::unclearNotFound:
      return "“我的求购”中没有这笔订单：订单未创建。";
    case TripEnd::unclearUnchecked:
      return "无法核实订单是否已创建（" + lookError + "）：请到网站的“我的求购”中查看该订单。";
    case TripEnd::existingSame:
      return "“我的求购”中已有价格和数量都相同的这笔订单（buy_orderid=" + outcome.orderId +
             "），记为下单成功。";
    case TripEnd::existingOther:
      // With replacing on, placeOrder goes to replaceOrder without calling this for the first trip
      // when the other order is known. The first text is then left for a trip that ends here
      // without a replacement, such as the new order's own trip, so it does not suggest a setting
      // that is already on.
      return options.replaceOrders
                 ? "该物品已有价格或数量不同的求购订单：需先在网站上取消它，才能按本行下单。"
                 : "该物品已有价格或数量不同的求购订单：需先在网站上取消它，才能按本行下单；或在 "
                   "config.txt 中设 replaceOrders: true，由程序取消它并按本行重新下单。";
    case TripEnd::existingNone:
      return "“我的求购”中没有该物品的订单（可能刚成交或已取消）：订单未创建，可稍后重新运行。";
    case TripEnd::existingUnchecked:
      return "无法查询“我的求购”（" + lookError + "）：请到网站上查看该物品已有的求购订单。";
    case TripEnd::uncheckedLoggedOut:
      // Two lines: the order in doubt has to be checked by hand, and the expired login also ends
      // the run.
      return "无法核实订单是否已创建（" + lookError + "）：请到网站的“我的求购”中查看该订单。\n" +
             sessionEndedNote();
    case TripEnd::declinedInApp:
      return declinedNote(row);
    case TripEnd::placed:
    case TripEnd::refusedByReply:
    case TripEnd::interrupted:
    case TripEnd::approvalAborted:
      break;
  }
  return {};
}

// Each ending becomes one of three kinds: ordered, interrupted or refused. A refusal carries both
// the full result, made of the reply and the reason, and the reason alone.
RowOutcome rowOutcome(const TripOutcome& outcome, const OrderRow& row, const RunOptions& options) {
  const std::string text = replyText(outcome.reply);
  const auto ordered = [&](std::string result) {
    return RowOutcome{OutcomeKind::ordered, std::move(result), row.marketHashName};
  };
  // Column E: the reply as it came, then the reason; the console showed the reply already.
  const auto refused = [&](std::string reason) {
    // The initializers in braces are evaluated from left to right, so failedResult reads `reason`
    // before the last member moves it away. Swapping them, or using a form without that order,
    // could leave the result without its reason.
    RowOutcome out{OutcomeKind::refused, failedResult(text, reason), row.marketHashName,
                   std::move(reason)};
    out.stopsRun = stopsRun(outcome.end);
    out.replyShown = true;
    return out;
  };
  // Worked out from the reply alone. Some endings below quote it inside a wider reason, and those
  // at the bottom of the switch use it unchanged.
  const std::string reason = failureReason(outcome.reply, outcome.info);
  switch (outcome.end) {
    case TripEnd::placed:
      return ordered(text);
    case TripEnd::interrupted:
      // An interrupt says nothing about the order's fate, so the result stays empty and no reason
      // is given.
      return RowOutcome{OutcomeKind::interrupted, "", row.marketHashName};
    case TripEnd::noApprovalWait:
      return refused(reasonText(Reason::approvalNotWaited));
    case TripEnd::approvalTimedOut:
      return refused(
          reasonText(Reason::approvalTimedOut, std::to_string(options.confirmWaitSeconds)));
    // Both endings give the same reason, though endNote has a line only for approvalStopped.
    case TripEnd::approvalStopped:
    case TripEnd::approvalAborted:
      return refused(reasonText(Reason::approvalStopped));
    case TripEnd::declinedInApp:
      return refused(reasonText(Reason::declinedInApp));
    case TripEnd::networkKeepsFailing:
      return refused(
          reasonText(Reason::networkKeepsFailing, std::to_string(networkFailuresToStop)));
    // The reply was unclear, but the order was found in the account's list, so the row counts as
    // ordered and the id is added as the evidence.
    case TripEnd::unclearFound:
      return ordered(text + "（已在“我的求购”中找到该订单，buy_orderid=" + outcome.orderId + "）");
    case TripEnd::unclearNotFound:
      return refused(reasonText(Reason::notAmongMine, reason));
    case TripEnd::unclearUnchecked:
      return refused(reasonText(Reason::unverified, reason));
    // An order with the same price and quantity already does what the row asks, so the row is
    // ordered without a second one.
    case TripEnd::existingSame:
      return ordered(text + "（该订单此前已存在，buy_orderid=" + outcome.orderId + "）");
    case TripEnd::existingOther: {
      RowOutcome out = refused(reasonText(Reason::otherActiveOrder));
      // Only the long result gains the hint about replaceOrders; out.reason keeps the short form.
      // The text is taken from out.reason because the lambda has moved its argument there.
      out.result = failedResult(text, out.reason +
                                          "；config.txt 中设 replaceOrders: true "
                                          "可由程序取消它并按本行重新下单");
      return out;
    }
    case TripEnd::uncheckedLoggedOut:
      return refused(reasonText(Reason::unverifiedLoggedOut, reason));
    case TripEnd::existingUnchecked:
      return refused(reasonText(Reason::mineUnreadable, reason));
    // These endings add nothing to what the reply itself says, so the reason from failureReason
    // stands.
    case TripEnd::refusedByReply:
    case TripEnd::sessionEnded:
    case TripEnd::stillLimited:
    case TripEnd::existingNone:
      break;
  }
  return refused(reason);
}

// Says what a reply means and whether the order may exist. Where it cannot be ruled out, as in all
// the unclear cases, the text says so. An empty string means there is nothing to add to the reply.
std::string explainReply(const market::Reply& reply, const ReplyInfo& info) {
  // 0 stands for a reply without a readable success number and is compared with the named codes
  // below.
  const std::int64_t success = info.success.value_or(0);
  switch (info.kind) {
    case ReplyKind::needsConfirmation:
      return "说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场不会创建它。";
    case ReplyKind::sessionExpired:
      return "说明：登录已失效，市场把请求转到了登录页，订单未创建。";
    case ReplyKind::sessionMismatch:
      return "说明：表单中的 sessionid 与登录会话的 cookie 不一致（cookies.txt 中的 sessionid "
             "不属于当前会话），订单未创建。";
    // Two different limits share this kind: too many requests, told by the HTTP status, and too
    // many purchases awaiting confirmation, which needs action in the app.
    case ReplyKind::rateLimited:
      if (reply.status == statusTooManyRequests) {
        return "说明：请求过于频繁（HTTP 429），市场暂时拒绝了请求，订单未创建。";
      }
      return "说明：未确认的购买太多（success 84），市场暂不接受新订单，订单未创建；请先在 Steam "
             "手机应用中处理待确认的订单，或等几分钟。";
    // The first match wins, from what happened to the connection to what the body says. A 502
    // reply that also mentions an order id is therefore explained as a server error.
    case ReplyKind::unclear:
      if (reply.offSiteRedirect) {
        return "说明：市场把请求重定向到了本站以外的地址，为保护登录信息没有跟随；订单可能已经创建"
               "。";
      }
      if (reply.error) {
        return "说明：请求已经发出，但在收到回复之前连接出错，订单可能已经创建。";
      }
      if (reply.status >= 500 && reply.status <= 599) {
        return "说明：市场服务器出错（HTTP " + std::to_string(reply.status) +
               "），订单可能已经创建。";
      }
      if (info.mentionsOrderId) {
        return "说明：回复中带有订单号，但不是明确的下单成功回复（" + unclearIdDetail(reply, info) +
               "），订单可能已经创建。";
      }
      if (success == successTimeout) {
        return "说明：市场处理这笔订单超时（success 16），订单可能已经创建。";
      }
      return "说明：市场没能从 Steam 服务器得到这笔订单的结果（success " + std::to_string(success) +
             "），订单可能已经创建。";
    case ReplyKind::activeOrderExists:
      return "说明：你已有该物品的有效求购订单（success 29）；同一物品只能有一个求购，需先取消它"
             "或等它完成。";
    case ReplyKind::refused:
      // Checked before the success codes: the market did ask for confirmation, but without a
      // usable confirmation_id there is nothing to wait on, and the general confirmation text
      // further down would hide that.
      if (info.unusableConfirmation != UnusableConfirmation::none) {
        return "说明：市场要求在 Steam 手机应用中确认这笔订单，但" +
               unusableText(info.unusableConfirmation) + "，无法等待确认，订单未创建。";
      }
      if (success == successOrderLimit) {
        return "说明：求购订单数量已达上限（success 25），请先在网站上取消一些求购订单。";
      }
      if (success == successNoMatch) {
        return "说明：市场没有找到与表单相符的内容（success 42），请检查物品名称是否正确，以及 "
               "config.txt 的 currency 是否与钱包货币一致。";
      }
      // A refused reply can still mean that approval is needed; either the success code or HTTP
      // 406 is enough to tell.
      if (success == successNeedsConfirmation || reply.status == 406) {
        return "说明：这笔订单需要在 Steam 手机应用（或邮件）中确认，确认之前市场不会创建它。";
      }
      // No explanation is known for the other refusals; failureReason still names their success
      // code or HTTP status.
      return {};
    case ReplyKind::accepted:
    case ReplyKind::networkFailure:
    case ReplyKind::aborted:
      return {};
  }
  return {};
}

// The short counterpart of explainReply. It returns a reason in every case: kinds that settle the
// matter return from the switch, and the rest go on to the success code, then the HTTP status,
// then a general reason.
std::string failureReason(const market::Reply& reply, const ReplyInfo& info) {
  const std::string success = info.success ? std::to_string(*info.success) : std::string();
  switch (info.kind) {
    case ReplyKind::needsConfirmation:
      return reasonText(Reason::needsApproval);
    case ReplyKind::sessionExpired:
      return reasonText(Reason::sessionExpired);
    case ReplyKind::sessionMismatch:
      return reasonText(Reason::sessionMismatch);
    case ReplyKind::rateLimited:
      return reasonText(reply.status == statusTooManyRequests ? Reason::tooManyRequests
                                                              : Reason::tooManyPending);
    case ReplyKind::networkFailure:
      return reasonText(Reason::networkFailure);
    case ReplyKind::aborted:
      return reasonText(Reason::aborted);
    case ReplyKind::unclear:
      if (reply.offSiteRedirect) {
        return reasonText(Reason::unclearOffSite);
      }
      // A status of 500 or more is left to the line below, which names the HTTP status as the
      // cause whether or not an order id was mentioned.
      if (info.mentionsOrderId && reply.status < 500) {
        return reasonText(Reason::unclear, unclearIdDetail(reply, info));
      }
      // The most telling detail comes first: a broken connection, then a server error, then the
      // success number, then the bare status. HTTP 503 with success 16 gives "HTTP 503", HTTP 200
      // with success 16 gives "success 16", and HTTP 200 with no number gives "HTTP 200".
      return reasonText(Reason::unclear, reply.error ? std::string("连接在回复前中断")
                                         : reply.status >= 500 ? httpDetail(reply.status)
                                         : !success.empty()    ? "success " + success
                                                               : httpDetail(reply.status));
    case ReplyKind::activeOrderExists:
      return reasonText(Reason::activeOrder, success);
    // Both leave the switch for the checks below. An accepted reply comes this way too, because
    // rowOutcome works out the reason before it looks at how the trip ended.
    case ReplyKind::accepted:
    case ReplyKind::refused:
      break;
  }
  if (info.unusableConfirmation != UnusableConfirmation::none) {
    return reasonText(Reason::unusableApproval, unusableText(info.unusableConfirmation));
  }
  // Comparing an empty optional with a number is false, so a reply without a success number passes
  // over these tests.
  if (info.success == successOrderLimit) {
    return reasonText(Reason::orderLimit);
  }
  if (info.success == successNoMatch) {
    return reasonText(Reason::noMatch);
  }
  if (info.success == successNeedsConfirmation || reply.status == 406) {
    return reasonText(Reason::needsApproval);
  }
  // The success number is preferred to the HTTP status: HTTP 400 with success 8 is reported as
  // "success 8". The status is used only when there is no number and it lies outside 200 to 299.
  if (!success.empty()) {
    return reasonText(Reason::marketRefused, "success " + success);
  }
  if (reply.status < 200 || reply.status > 299) {
    return reasonText(Reason::marketRefused, httpDetail(reply.status));
  }
  return reasonText(Reason::notAccepted);
}

// Keeps the number in front because that is what config.txt takes: 23 gives "23（人民币）", and a code
// without a name gives the number alone.
std::string describeCurrency(std::int64_t code) {
  const auto name = currencyName(code);
  return std::to_string(code) + (name ? "（" + *name + "）" : std::string());
}

std::string describeConnection(const market::Connection& connection) {
  using Via = market::Connection::Via;
  // The proxy address can contain a user name and password, so it goes through withoutUserInfo
  // before it reaches the text. Both kinds of proxy are described as the httpProxy setting.
  if (connection.via == Via::configProxy || connection.via == Via::systemProxy) {
    return "当前使用的代理: " + withoutUserInfo(connection.proxyUrl) +
           "（config.txt 的 httpProxy），请检查它是否可用";
  }
  // Names the environment variable without showing its value.
  if (connection.via == Via::environmentProxy) {
    return "config.txt 未设置代理；环境变量 HTTPS_PROXY 已设置，连接经由它指定的代理，请检查它是否"
           "可用";
  }
  return "当前为直连（未使用代理），请检查网络，或在 config.txt 的 httpProxy 中设置代理";
}

}  // namespace orders
