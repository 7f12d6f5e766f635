// A group link resolved to its item through the group's listing page, before the order.

#include "orders/steps/group_resolve.h"

#include "market/listing_page.h"
#include "orders/rows/group_link.h"
#include "orders/texts/explain.h"
#include "orders/texts/network_advice.h"
#include "orders/texts/reasons.h"
#include "orders/texts/report.h"
#include "orders/trip/reply_kind.h"
#include "util/blanks.h"
#include "util/runlog.h"

namespace orders {
namespace {

RowOutcome ended(OutcomeKind kind, std::string result, std::string item, std::string reason,
                 bool stopsRun) {
  RowOutcome out{kind, std::move(result), std::move(item)};
  out.reason = std::move(reason);
  out.stopsRun = stopsRun;
  return out;
}

// An outcome whose text the console showed as the page read failed.
RowOutcome shown(RowOutcome outcome) {
  outcome.replyShown = true;
  return outcome;
}

// Reads the page of `link`: its choice, or the row's outcome when the read ends it.
struct PageRead {
  std::optional<GroupLinks::Choice> choice;
  std::optional<RowOutcome> outcome;
};

// A page reply as the rules of every request see it. Any failure of the exchange but an
// interrupt or a page beyond the reply bound is a network failure: the page did not come, and a
// read acts on nothing. A page beyond the bound came, and is refused for what it is.
RuleKind pageRuleKind(const market::Reply& reply) {
  if (reply.error && reply.error->kind == util::ErrorKind::tooLarge) {
    return RuleKind::answered;
  }
  if (reply.error) {
    return reply.error->kind == util::ErrorKind::aborted ? RuleKind::aborted
                                                         : RuleKind::networkFailure;
  }
  if (reply.loginRedirect || reply.body.find(loggedOutMarker) != std::string::npos) {
    return RuleKind::sessionEnded;
  }
  if (reply.status == statusTooManyRequests) {
    return RuleKind::rateLimited;
  }
  return RuleKind::answered;
}

// The choice a page that came makes, or the row's outcome when it cannot be read.
PageRead readChoice(const market::Reply& reply, const GroupLink& link, const std::string& item) {
  if (reply.error) {
    const std::string text = reasonText(Reason::pageTooLarge);
    return {std::nullopt, ended(OutcomeKind::refused, text, item, text, false)};
  }
  if (reply.status != 200) {
    const std::string text = reasonText(Reason::pageUnreadable, std::to_string(reply.status));
    return {std::nullopt, ended(OutcomeKind::refused, text, item, text, false)};
  }
  util::Result<market::ListingPage> page = market::readListingPage(reply.body);
  if (!page) {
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

// The row's outcome when the rules end the read at `step`, with its lines.
RowOutcome endedBy(LineSink& sink, RuleStep step, const market::Reply& reply,
                   const RunOptions& options, const std::string& item) {
  const bool stops = stopsRun(step);
  switch (step) {
    case RuleStep::networkFailed:
    case RuleStep::networkKeepsFailing: {
      const std::string text = "网络错误: " + reply.error->text;
      reportNote(sink, "读取商品页面失败（" + text + "）");
      reportNote(sink, networkAdvice(reply, options.connection));
      if (!stops) {
        return shown(
            ended(OutcomeKind::refused, text, item, reasonText(Reason::networkFailure), stops));
      }
      reportNote(sink, networkStopNote(options.connection));
      return shown(ended(
          OutcomeKind::refused, text, item,
          reasonText(Reason::networkKeepsFailing, std::to_string(networkFailuresToStop)), stops));
    }
    case RuleStep::sessionEnded:
      reportNote(sink, sessionEndedNote());
      return ended(OutcomeKind::refused, "读取商品页面时发现登录已失效", item,
                   reasonText(Reason::sessionExpired), stops);
    case RuleStep::stillLimited:
      reportNote(sink, stillLimitedNote());
      return ended(OutcomeKind::refused, "读取商品页面: HTTP 429", item,
                   reasonText(Reason::pageRateLimited), stops);
    case RuleStep::interrupted:
    case RuleStep::proceed:
    case RuleStep::again:
      break;
  }
  return RowOutcome{OutcomeKind::interrupted, "", item};
}

PageRead readPage(RunWorld world, const RunOptions& options, TripState& state,
                  const GroupLink& link, const std::string& item) {
  TripMarket& market = world.market;
  Waiter& waiter = world.clock;
  LineSink& sink = world.out;
  Backoffs backoffs;
  const BackoffTold told = [&sink](bool begins, std::int64_t seconds) {
    reportNote(sink, begins ? "市场限制了请求频率：" + std::to_string(seconds) +
                                  " 秒后重新读取商品页面（按 Ctrl+C 停止）。"
                            : "还剩 " + std::to_string(seconds) + " 秒重新读取");
  };
  for (;;) {
    const market::Reply reply = market.listingPage(link.pageUrl);
    const RuleKind kind = pageRuleKind(reply);
    countExchange(state, kind);
    const RuleStep step = followRules(kind, state, backoffs, waiter, options.timings, told);
    if (step == RuleStep::again) {
      continue;
    }
    if (step == RuleStep::proceed) {
      return readChoice(reply, link, item);
    }
    return {std::nullopt, endedBy(sink, step, reply, options, item)};
  }
}

}  // namespace

std::optional<RowOutcome> resolveGroupLink(RunWorld world, const RunOptions& options,
                                           TripState& state, GroupLinks& links,
                                           std::string_view itemText, OrderRow& row) {
  LineSink& sink = world.out;
  const std::optional<GroupLink> link = readGroupLink(itemText);
  if (!link) {
    return std::nullopt;
  }
  const std::string item = std::string(util::trimBlanks(itemText));
  if (!link->refusal.empty()) {
    util::runLog().error().str("link", item).str("error", link->refusal).msg("group link error");
    return ended(OutcomeKind::rejected, link->refusal, item, "", false);
  }
  auto known = links.byLink.find(link->pageUrl);
  if (known == links.byLink.end()) {
    reportNote(sink, "正在读取商品页面 " + consoleText(item) + " …");
    PageRead read = readPage(world, options, state, *link, item);
    if (read.outcome) {
      return read.outcome;
    }
    known = links.byLink.emplace(link->pageUrl, std::move(*read.choice)).first;
  }
  const GroupLinks::Choice& choice = known->second;
  if (choice.name.empty()) {
    sink.log().error().str("link", item).str("error", choice.refusal).msg("group link error");
    return ended(OutcomeKind::rejected, choice.refusal, item, "", false);
  }
  reportNote(sink, "链接 " + consoleText(item) + " 对应物品: " + consoleText(choice.name));
  sink.log().info().str("link", item).str("MarketHashName", choice.name).msg("group link");
  row.marketHashName = choice.name;
  return std::nullopt;
}

}  // namespace orders
