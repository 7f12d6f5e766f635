// The catalog of the summary's reasons for a failed row.

#include "orders/texts/reasons.h"

#include <utility>

namespace orders {
namespace {

struct Entry {
  Reason reason;
  std::string_view pattern;
};

constexpr Entry entries[] = {
    {Reason::needsApproval, "需要在手机上确认，未确认"},
    {Reason::approvalNotWaited, "需要在手机上确认（confirmWait 为 0，不等待）"},
    {Reason::approvalTimedOut, "等待手机确认超时（{} 秒）"},
    {Reason::approvalStopped, "已停止等待手机确认"},
    {Reason::declinedInApp, "已在手机应用中拒绝，订单未创建"},
    {Reason::unusableApproval, "需要在手机上确认，但{}"},
    {Reason::sessionExpired, "登录已失效"},
    {Reason::sessionMismatch, "sessionid 与登录会话不一致（回复 []）"},
    {Reason::tooManyRequests, "请求过于频繁（HTTP 429）"},
    {Reason::tooManyPending, "未确认的购买太多（success 84）"},
    {Reason::pageRateLimited, "市场限制请求频率"},
    {Reason::networkFailure, "网络错误，请求未发出"},
    {Reason::networkKeepsFailing, "连续 {} 次网络错误，请求未发出"},
    {Reason::aborted, "请求已中止"},
    {Reason::abortedUnknown, "请求已中止，结果未知"},
    {Reason::unclearOffSite, "结果不明（被重定向到本站以外）"},
    {Reason::unclear, "结果不明（{}）"},
    {Reason::activeOrder, "已有该物品的求购（success {}）"},
    {Reason::otherActiveOrder, "已有该物品价格或数量不同的求购，需先取消"},
    {Reason::orderLimit, "求购订单数量已达上限（success 25）"},
    {Reason::noMatch, "市场找不到相符的内容（success 42）"},
    {Reason::marketRefused, "市场拒绝（{}）"},
    {Reason::notAccepted, "市场没有接受订单"},
    {Reason::pageUnreadable, "无法读取商品页面: HTTP {}"},
    {Reason::pageTooLarge, "商品页面超过 16 MiB，未读取"},
    {Reason::rowError, "处理时出错（{}），本行未写入"},
    {Reason::notAmongMine, "{}，“我的求购”中没有这笔订单"},
    {Reason::unverified, "{}，无法核实，请到“我的求购”查看"},
    {Reason::unverifiedLoggedOut, "{}，登录已失效，无法核实"},
    {Reason::mineUnreadable, "{}，无法查询“我的求购”"},
};

constexpr std::string_view slot = "{}";
constexpr std::string_view openBracket = "（";
constexpr std::string_view closeBracket = "）";

std::string replaced(std::string_view pattern, std::string_view detail) {
  std::string out(pattern);
  if (const std::size_t at = out.find(slot); at != std::string::npos) {
    out.replace(at, slot.size(), detail);
  }
  return out;
}

}  // namespace

const std::vector<Reason>& allReasons() {
  static const std::vector<Reason> all = [] {
    std::vector<Reason> out;
    for (const Entry& entry : entries) {
      out.push_back(entry.reason);
    }
    return out;
  }();
  return all;
}

std::string_view reasonPattern(Reason reason) {
  for (const Entry& entry : entries) {
    if (entry.reason == reason) {
      return entry.pattern;
    }
  }
  return {};
}

std::string reasonText(Reason reason, std::string_view detail) {
  return replaced(reasonPattern(reason), detail);
}

std::string reasonInGuide(Reason reason) {
  return replaced(reasonPattern(reason), "…");
}

std::string failedResult(std::string_view reply, std::string_view reason) {
  if (reason.empty() || reason == reply) {
    return std::string(reply);
  }
  std::string flat;
  while (!reason.empty()) {
    if (reason.substr(0, openBracket.size()) == openBracket) {
      flat += "，";
      reason.remove_prefix(openBracket.size());
    } else if (reason.substr(0, closeBracket.size()) == closeBracket) {
      reason.remove_prefix(closeBracket.size());
    } else {
      flat += reason.front();
      reason.remove_prefix(1);
    }
  }
  return std::string(reply) + std::string(openBracket) + flat + std::string(closeBracket);
}

}  // namespace orders
