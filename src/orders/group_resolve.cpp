/*
 * Turns an item cell that holds a group link into the exact item name the order needs. The link's
 * page is fetched and parsed, a variant is chosen from it, and the name is written into the row.
 * Choices, refusals among them, are kept in GroupLinks under the page URL, so further rows with
 * the same link send no request. An empty return lets the row's order go on; a RowOutcome ends the
 * row, and the run too when stopsRun is set. TripState carries the count of network failures from
 * one call to the next.
 */
#include "orders/group_resolve.h"

#include <algorithm>

#include "market/listing_page.h"
#include "market/site.h"
#include "orders/explain.h"
#include "orders/group_link.h"
#include "orders/network_advice.h"
#include "orders/reasons.h"
#include "orders/reply_kind.h"
#include "orders/report.h"
#include "platform/interrupt.h"
#include "platform/system.h"
#include "util/blanks.h"
#include "util/runlog.h"

namespace orders {
namespace {

constexpr std::string_view stopTail = "运行到此停止，后面的行未处理。";

RowOutcome ended(OutcomeKind kind, std::string result, std::string item, std::string reason,
                 bool stopsRun) {
  RowOutcome out{kind, std::move(result), std::move(item)};
  out.reason = std::move(reason);
  out.stopsRun = stopsRun;
  return out;
}

// An outcome whose text the console showed as the page read failed.
RowOutcome shown(RowOutcome outcome) {
  // Used for the network errors, whose text reportNote has already printed; the flag keeps column
  // E from being printed a second time.
  outcome.replyShown = true;
  return outcome;
}

// Reads the page of `link`: its choice, or the row's outcome when the read ends it.
struct PageRead {
  // Exactly one of the two is set on every return of readPage, so the caller may take the choice
  // once it finds no outcome.
  std::optional<GroupLinks::Choice> choice;
  std::optional<RowOutcome> outcome;
};

// Only HTTP 429 goes round the loop again; every other reply returns.
PageRead readPage(market::Session& session, const RunOptions& options, TripState& state,
                  const GroupLink& link, const std::string& item) {
  // Counts the waits used for this page alone. With the default waits of 60 and 180 seconds a page
  // is asked for at most three times, and the third 429 ends the run.
  std::size_t backoffs = 0;
  for (;;) {
    market::Request request = session.newRequest();
    request.setHeader("referer", std::string(market::communityBaseUrl) + "/market/");
    const market::Reply reply = request.get(link.pageUrl);
    if (reply.error) {
      // Tested before the failure count, so that an interrupt by the user does not count as a
      // network failure. The row keeps its cells.
      if (reply.error->kind == util::ErrorKind::aborted) {
        return {std::nullopt, RowOutcome{OutcomeKind::interrupted, "", item}};
      }
      const std::string text = "网络错误: " + reply.error->text;
      reportNote("读取商品页面失败（" + text + "）");
      reportNote(networkAdvice(reply, options.connection));
      if (++state.networkFailuresInARow >= networkFailuresToStop) {
        reportNote("连续 " + std::to_string(networkFailuresToStop) + " 次网络错误，" +
                   std::string(stopTail) + describeConnection(options.connection) + "。");
        return {std::nullopt, shown(ended(OutcomeKind::refused, text, item,
                                          reasonText(Reason::networkKeepsFailing,
                                                     std::to_string(networkFailuresToStop)),
                                          true))};
      }
      return {std::nullopt, shown(ended(OutcomeKind::refused, text, item,
                                        reasonText(Reason::networkFailure), false))};
    }
    // Any HTTP reply, even a 429 or an error status, breaks the series: only failures with no
    // reply between them add up to the stop.
    state.networkFailuresInARow = 0;
    // Must come before the status checks: a logged-out page may arrive with status 200 and would
    // otherwise be parsed as a listing. The run stops, as later rows use the same session.
    if (reply.loginRedirect || reply.body.find(loggedOutMarker) != std::string::npos) {
      reportNote("登录已失效：请在浏览器中重新登录 steamcommunity.com，再重新导出 cookies.txt。" +
                 std::string(stopTail));
      return {std::nullopt, ended(OutcomeKind::refused, "读取商品页面时发现登录已失效", item,
                                  reasonText(Reason::sessionExpired), true)};
    }
    if (reply.status == 429) {
      const std::vector<std::int64_t>& waits = options.timings.backoffSeconds;
      if (backoffs >= waits.size()) {
        reportNote("市场仍在限制请求：请稍后再运行，并调大 config.txt 中的 interval。" +
                   std::string(stopTail));
        return {std::nullopt, ended(OutcomeKind::refused, "读取商品页面: HTTP 429", item,
                                    reasonText(Reason::pageRateLimited), true)};
      }
      // A negative wait counts as 0, which skips the countdown and asks again at once.
      std::int64_t left = std::max<std::int64_t>(waits[backoffs++], 0);
      reportNote("市场限制了请求频率：" + std::to_string(left) +
                 " 秒后重新读取商品页面（按 Ctrl+C 停止）。");
      // At least 1, since a step of 0 would never bring `left` down. A wait of 60 with a step of
      // 10 sleeps six times and prints 50, 40, 30, 20 and 10.
      const std::int64_t step = std::max<std::int64_t>(options.timings.countdownStepSeconds, 1);
      while (left > 0) {
        const std::int64_t chunk = std::min(step, left);
        if (!platform::sleepMillisUnlessInterrupted(chunk * 1000)) {
          return {std::nullopt, RowOutcome{OutcomeKind::interrupted, "", item}};
        }
        left -= chunk;
        if (left > 0) {
          reportNote("还剩 " + std::to_string(left) + " 秒重新读取");
        }
      }
      continue;
    }
    // Ends this row only; the next row is still tried.
    if (reply.status != 200) {
      const std::string text = reasonText(Reason::pageUnreadable, std::to_string(reply.status));
      return {std::nullopt, ended(OutcomeKind::refused, text, item, text, false)};
    }
    util::Result<market::ListingPage> page = market::readListingPage(reply.body);
    if (!page) {
      // A page that cannot be parsed is returned as a refusal, not as an outcome, so it is
      // remembered and later rows with this link are refused without another request.
      return {GroupLinks::Choice{"", "链接 " + link.groupId + " 的" + page.error().text +
                                         "。请在C列填写物品的确切名称，或在网页上选好磨损和品质"
                                         "后再复制链接"},
              std::nullopt};
    }
    util::Result<std::string> chosen = chooseVariant(link, *page);
    if (!chosen) {
      return {GroupLinks::Choice{"", chosen.error().text}, std::nullopt};
    }
    return {GroupLinks::Choice{*chosen, ""}, std::nullopt};
  }
}

}  // namespace

std::optional<RowOutcome> resolveGroupLink(market::Session& session, const RunOptions& options,
                                           TripState& state, GroupLinks& links,
                                           std::string_view itemText, OrderRow& row) {
  // Text that is no group link leaves the row untouched and costs no request.
  const std::optional<GroupLink> link = readGroupLink(itemText);
  if (!link) {
    return std::nullopt;
  }
  const std::string item = std::string(util::trimBlanks(itemText));
  auto known = links.byLink.find(link->pageUrl);
  if (known == links.byLink.end()) {
    reportNote("正在读取商品页面 " + consoleText(item) + " …");
    PageRead read = readPage(session, options, state, *link, item);
    // Returned before the emplace: a failed read is not remembered, and a later row with the same
    // link reads the page anew.
    if (read.outcome) {
      return read.outcome;
    }
    known = links.byLink.emplace(link->pageUrl, std::move(*read.choice)).first;
  }
  const GroupLinks::Choice& choice = known->second;
  // An empty name marks a refusal. The reason stays "" because the refusal text, which goes into
  // column E, says it already.
  if (choice.name.empty()) {
    util::runLog().error().str("link", item).str("error", choice.refusal).msg("group link error");
    return ended(OutcomeKind::rejected, choice.refusal, item, "", false);
  }
  reportNote("链接 " + consoleText(item) + " 对应物品: " + consoleText(choice.name));
  util::runLog().info().str("link", item).str("MarketHashName", choice.name).msg("group link");
  // The only change made to the row, and only once a name is known.
  row.marketHashName = choice.name;
  return std::nullopt;
}

}  // namespace orders
