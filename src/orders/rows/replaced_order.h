#pragma once

// What column E keeps about an order the tool cancelled for a row, and the order id a column E
// names: how a row whose order was replaced keeps its remaining quantity across runs, and how a
// 取消 row finds its order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orders {

// The start of column E once the row's earlier order was cancelled to be replaced: "已取消旧订单
// （buy_orderid=<id>，已买 <n> 个）". Until the row reads 下单成功 its quantity leaves those n
// out.
std::string replacedOrderNote(std::string_view id, std::int64_t bought);
// The id and count of a column E that starts with replacedOrderNote; nothing otherwise.
struct ReplacedOrder {
  std::string id;
  std::int64_t bought = 0;
};
std::optional<ReplacedOrder> readReplacedOrderNote(std::string_view result);
// The last buy order id a column E names (a replaced order's id comes before its successor's): the
// digits after "buy_orderid", its quotes, "=" or
// ":" passed over; "" when none.
std::string orderIdIn(std::string_view result);

}  // namespace orders
