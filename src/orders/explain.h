#pragma once

// The Chinese lines that tell the user what a market reply means and what to do about it.

#include <cstdint>
#include <optional>
#include <string>

#include "market/client.h"
#include "orders/reply_kind.h"

namespace orders {

// One line explaining a known reply, without a line break: need_confirmation (success 22 or HTTP
// 406), success 29, 25, 84, 8, 107, 16 and 42, "[]", HTTP 429, HTTP 5xx, the login page (or a
// redirect to it) and a transport failure after the request went out. Empty for any other reply.
std::string explainReply(const market::Reply& reply, const ReplyInfo& info);

// A few Chinese words on why a reply leaves its row 下单失败, for the run's summary: "登录已失效",
// "已有该物品的求购（success 29）", "市场拒绝（success 2）", "HTTP 503", ...
std::string failureReason(const market::Reply& reply, const ReplyInfo& info);

// The Chinese name of a wallet currency code for the common ones (1 美元, 23 人民币, ...).
std::optional<std::string> currencyName(std::int64_t code);

// "23（人民币）", or the bare code for a currency without a name here.
std::string describeCurrency(std::int64_t code);

// How requests leave the machine, for a line after repeated network errors (any user name and
// password in a proxy URL are not shown).
std::string describeConnection(const market::Connection& connection);

}  // namespace orders
