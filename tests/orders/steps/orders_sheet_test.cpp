// The rows of the sheet 我的求购: which of the account's orders it lists, and how their prices,
// counts and the time read show.

#include "orders/steps/orders_sheet.h"

#include <gtest/gtest.h>

namespace {

using market::MyBuyOrder;

// A row as "text|#number|…", numbers marked with #.
std::string shown(const std::vector<workbook::NewCell>& row) {
  std::string out;
  for (const workbook::NewCell& cell : row) {
    out += (out.empty() ? "" : "|") + std::string(cell.number ? "#" : "") + cell.text;
  }
  return out;
}

TEST(OrdersSheet, TheRowsListTheOrdersOfApp730InTheWalletCurrency) {
  struct Case {
    const char* what;
    MyBuyOrder order;
    std::string row;  // "" : left out
  };
  const Case cases[] = {
      {"whole units",
       {"Fracture Case", 100, 5, 3, "5417600001", 730, 1},
       "Fracture Case|#1|#5|#3|#2|5417600001|2027-01-04 08:00:09"},
      {"cents", {"A", 29, 1, 1, "1", 730, 1}, "A|#0.29|#1|#1|#0|1|2027-01-04 08:00:09"},
      {"tenths", {"B", 1230, 2, 0, "2", 730, 1}, "B|#12.3|#2|#0|#2|2|2027-01-04 08:00:09"},
      {"app and currency not said",
       {"C", 5, 1, 1, "3", 0, 0},
       "C|#0.05|#1|#1|#0|3|2027-01-04 08:00:09"},
      {"more remaining than ordered",
       {"D", 5, 1, 4, "4", 730, 1},
       "D|#0.05|#1|#4|#0|4|2027-01-04 08:00:09"},
      {"another app", {"Arcana", 900, 1, 1, "5", 570, 1}, ""},
      {"another currency", {"Euro Case", 5, 1, 1, "6", 730, 3}, ""},
  };
  const std::string readAt = orders::readTimeText(util::LocalTime{2027, 1, 4, 8, 0, 9, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = orders::myOrdersRows({c.order}, 1, readAt);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(shown(rows[0]), "物品|单价（美元）|数量|剩余|已购|订单号|读取时间");
    if (c.row.empty()) {
      EXPECT_EQ(rows.size(), 1u);
    } else {
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(shown(rows[1]), c.row);
    }
  }
  // The header names the currency's unit, or none for a code the tool does not know.
  EXPECT_EQ(orders::myOrdersRows({}, 23, readAt)[0][1].text, "单价（人民币）");
  EXPECT_EQ(orders::myOrdersRows({}, 9999, readAt)[0][1].text, "单价");
}

}  // namespace
