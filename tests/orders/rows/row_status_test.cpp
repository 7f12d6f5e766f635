// What column D (and, after a replaced order, column E) makes of a row: 取消, 已取消, and a
// quantity that leaves out what a replaced order bought.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/rows/order_row.h"
#include "orders/rows/replaced_order.h"

namespace {

// Builds sheet rows from plain strings, passes them to interpretRow and checks which way it went:
// an order, a cancel, or neither, with the outcome saying why. The helper here fills in the text
// alone, so a price such as 1.5 has to be read from text. One table covers cancel words and rows
// whose column E tells of a replaced order; the other covers words in column D that are refused,
// and what the message then says. Cases share no state, so they can be added in any order.
std::vector<workbook::CellValue> texts(std::initializer_list<std::string> cells) {
  std::vector<workbook::CellValue> out;
  for (const std::string& text : cells) {
    workbook::CellValue cell;
    cell.text = text;
    out.push_back(cell);
  }
  return out;
}

TEST(RowStatus, CancelWordsAndReplacedOrders) {
  const std::string id = "7400000099";
  // Built with replacedOrderNote itself, so the cases follow whatever form the note takes; the id
  // and the count 2 are what interpretRow must get back out of it.
  const std::string replaced = orders::replacedOrderNote(id, 2) + "；新订单尚未下单";
  struct Case {
    std::string name;
    std::vector<workbook::CellValue> cells;
    std::string kind;  // "order", "cancel", "skip" or "rejected"
    std::int64_t quantity = 0;
    std::int64_t total = 0;
    std::string orderId{};    // cancel: the id taken from column E
    // Capped at the row's own quantity: a note of 2 on a row asking for 1 counts as 1 and leaves 0
    // to order.
    std::int64_t bought = 0;  // order: what the replaced order bought, as the row counts it
  };
  const std::vector<Case> cases{
      {"取消 without an id", texts({"1", "5", "Sticker", "取消"}), "cancel"},
      {"取消 with blanks, the id from E",
       texts({"1", "5", "Sticker", " 取消 ", R"({"success":1,"buy_orderid":"7400000001"})"}),
       "cancel", 0, 0, "7400000001"},
      {"取消 with a price that cannot be read is still a cancel",
       texts({"abc", "", "Sticker", "取消"}), "cancel"},
      {"取消 of an item that cannot be ordered: not sent, D kept",
       texts({"1", "1", "https://steamcommunity.com/market/listings/570/Hook", "取消"}),
       "rejected"},
      {"已取消 is skipped", texts({"1", "5", "Sticker", "已取消"}), "skip"},
      {"a replaced order's note leaves its count out", texts({"1.5", "5", "Sticker", "", replaced}),
       "order", 3, 450, "", 2},
      {"after a failed new order too", texts({"1.5", "5", "Sticker", "下单失败", replaced}),
       "order", 3, 450, "", 2},
      {"a note that bought more than the row asks: nothing left",
       texts({"1.5", "1", "Sticker", "", replaced}), "order", 0, 0, "", 1},
      {"the note elsewhere in E does not count", texts({"1.5", "5", "Sticker", "", "x" + replaced}),
       "order", 5, 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const orders::RowRequest r = orders::interpretRow(c.cells, 7);
    if (c.kind == "cancel") {
      // An ASSERT, because the lines below dereference the optional; a failure here ends the whole
      // test, later cases included.
      ASSERT_TRUE(r.cancel);
      EXPECT_FALSE(r.order);
      EXPECT_EQ(r.cancel->marketHashName, "Sticker");
      EXPECT_EQ(r.cancel->dataRow, 7u);
      EXPECT_EQ(r.cancel->orderId, c.orderId);
    } else if (c.kind == "order") {
      ASSERT_TRUE(r.order);
      EXPECT_EQ(r.order->quantity, c.quantity);
      // In cents, for what is left: 1.5 × (5 − 2) gives 450.
      EXPECT_EQ(r.order->priceTotal, c.total);
      EXPECT_EQ(r.order->replacedId, c.bought > 0 ? id : "");
      EXPECT_EQ(r.order->boughtBefore, c.bought);
    } else {
      EXPECT_FALSE(r.order);
      EXPECT_FALSE(r.cancel);
      EXPECT_EQ(r.outcome.kind, c.kind == "skip" ? orders::OutcomeKind::alreadyCancelled
                                                 : orders::OutcomeKind::cancelFailed);
      // Binds skipped rows alone: for a "rejected" case the right side is false, so the check
      // passes whatever writesCells returns.
      EXPECT_FALSE(r.outcome.writesCells() && c.kind == "skip");
      EXPECT_EQ(r.outcome.status(), c.kind == "skip" ? "" : "取消");
    }
  }
}

TEST(InterpretRow, AWordInDThatIsNotKnownIsRefusedWithTheWordsKnown) {
  struct Case {
    std::string word;
    bool cancelLike;
  };
  const Case cases[] = {{"撤单", true},   {"撤销", true}, {"取消订单", true}, {"cancel", true},
                        {"Cancel", true}, {"删除", true}, {"已下单", false},  {"ok", false},
                        {"x", false},     {"下单", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const orders::RowRequest r = orders::interpretRow(texts({"1", "2", "Sticker", c.word}), 1);
    EXPECT_FALSE(r.order.has_value());
    EXPECT_FALSE(r.cancel.has_value());
    EXPECT_EQ(r.outcome.kind, orders::OutcomeKind::rejected);
    EXPECT_TRUE(r.outcome.keepsStatus);
    EXPECT_NE(r.outcome.result.find("D 列只能是 空、下单失败、下单成功、取消、已取消"),
              std::string::npos)
        << r.outcome.result;
    // Checked both ways: a word that resembles a cancel must bring the hint to write 取消, and a
    // word such as "ok" must not.
    EXPECT_EQ(r.outcome.result.find("请在 D 列写“取消”") != std::string::npos, c.cancelLike)
        << r.outcome.result;
  }
}

}  // namespace
