#include "orders/order_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "market/site.h"

namespace orders {
namespace {

const std::string P(market::listingPrefix);
const std::string kOrdered(statusOrdered);

TEST(ReadPrice, Table) {
  const std::pair<std::string, double> cases[] = {
      {"0.29", 0.29},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e-1", 0.1},
      {"0x1p-2", 0.25},
      {"1_000.5", 1000.5},
      {"0x_1p0", 1.0},
      {"inf", std::numeric_limits<double>::infinity()},
      // unreadable: 0
      {" 1", 0},
      {"1 ", 0},
      {"1,000.5", 0},
      {"0,29", 0},
      {"$1", 0},
      {"1e400", 0},
      {"_1", 0},
      {"1__0", 0},
      {"1_", 0},
      {"", 0},
      {"abc", 0},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(readPrice(text), want) << '"' << text << '"';
  }
  EXPECT_TRUE(std::isnan(readPrice("nan")));
}

TEST(ReadQuantity, Table) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"5", 5},
      {"5.00", 5},
      {"5.0", 5},
      {"10.0", 10},
      {"5.5", 0},
      {"5.", 0},
      {"5.50", 0},
      {"010", 8},
      {"08", 0},
      {"0x10", 16},
      {"0x10.0", 16},
      {"0b11", 3},
      {"0o17", 15},
      {"+3", 3},
      {"-3", -3},
      {"1,000", 0},
      {"1,000.00", 0},
      {"1_000", 1000},
      {"", 0},
      {" 5", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},  // 2^63
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 0},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(readQuantity(text), want) << '"' << text << '"';
  }
}

TEST(PriceTotal, RoundsUnitCentsHalfAwayFromZero) {
  struct Case {
    double price;
    std::int64_t count;
    std::int64_t want;
  };
  const Case cases[] = {
      {0.29, 5, 145},  // 100 × 0.29 is 28.999999999999996
      {1.1, 1, 110},   // 110.00000000000001
      {0.125, 1, 13},
      {-0.125, 1, -13},
      {-0.29, 5, -145},
      {0.29, -5, -145},
      {0, 5, 0},
      {0.29, 0, 0},
      {1e-9, 7, 0},
      {9.2e16, 1, 9200000000000000000},
      {0.01, INT64_MAX, INT64_MAX},
      {-0.01, INT64_MAX, -INT64_MAX},
      {0.01, INT64_MIN, INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.price << " x " << c.count);
    const auto got = priceTotal(c.price, c.count, "p", "n");
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(PriceTotal, FailsWhenItCannotBeComputed) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double price : {inf, -inf, nan, 1e17, -1e17, 1e300}) {
    SCOPED_TRACE(price);
    EXPECT_EQ(unitCents(price), std::nullopt);
    const auto got = priceTotal(price, 1, "PRICE", "1");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, "价格超出范围，无法计算总价: PRICE");
  }
  EXPECT_EQ(unitCents(92233720368547758.0), std::nullopt);  // rounds to 2^63
  EXPECT_EQ(unitCents(-92233720368547758.0), INT64_MIN);

  const auto product = priceTotal(0.29, INT64_MAX, "0.29", "9223372036854775807");
  ASSERT_FALSE(product.ok());
  EXPECT_EQ(product.error().text, "总价超出范围，无法计算: 价格 0.29，数量 9223372036854775807");
  EXPECT_FALSE(priceTotal(-0.01, INT64_MIN, "-0.01", "x").ok());
}

// interpretRow's answer for a row, and checks of each kind of answer.
using Run = RowRequest;

Run run(const std::vector<std::string>& cells) {
  return interpretRow(cells);
}

void expectPlaced(const Run& r, const std::string& name, double price, std::int64_t count,
                  std::int64_t total) {
  ASSERT_TRUE(r.order.has_value());
  EXPECT_EQ(r.order->marketHashName, name);
  EXPECT_EQ(r.order->price, price);
  EXPECT_EQ(r.order->quantity, count);
  EXPECT_EQ(r.order->priceTotal, total);
}

// Status and result are empty, yet writesCells() is true. That separates this answer from a
// skipped row, whose cells are left alone.
void expectNoItem(const Run& r) {
  EXPECT_FALSE(r.order.has_value());
  EXPECT_EQ(r.outcome.kind, OutcomeKind::noItem);
  EXPECT_EQ(r.outcome.status(), "");
  EXPECT_EQ(r.outcome.result, "");
  EXPECT_TRUE(r.outcome.writesCells());
}

// writesCells() must be false here, so that the mark and the reply from the earlier run stay in
// the sheet.
void expectSkipped(const Run& r, const std::string& shownName) {
  EXPECT_FALSE(r.order.has_value());
  EXPECT_EQ(r.outcome.kind, OutcomeKind::alreadyOrdered);
  EXPECT_EQ(r.outcome.item, shownName);
  EXPECT_FALSE(r.outcome.writesCells());
}

void expectFailed(const Run& r, const std::string& text) {
  EXPECT_FALSE(r.order.has_value());
  EXPECT_EQ(r.outcome.kind, OutcomeKind::rejected);
  EXPECT_EQ(r.outcome.status(), "下单失败");
  EXPECT_EQ(r.outcome.result, text);
}

TEST(InterpretRow, PlacesTheOrderWithTheRowsValues) {
  expectPlaced(run({"0.29", "5", P + "Case%20Key%20%281%29?l=english"}), "Case Key (1)", 0.29, 5,
               145);
  expectPlaced(run({"1.1", "1,000", "Sticker"}), "Sticker", 1.1, 0, 0);
  // unreadable numbers read as 0 and the order still goes out
  expectPlaced(run({"0,29", "5.5", "Sticker"}), "Sticker", 0, 0, 0);
  expectPlaced(run({"-1", "3", "Sticker"}), "Sticker", -1, 3, -300);
}

TEST(InterpretRow, TakesAnItemThatIsNoListingUrlAsItIs) {
  for (const char* item : {
           "  AK-47 | Redline (Field-Tested)  ",
           "Case%20Key",
           "http://steamcommunity.com/market/listings/730/A%20B",
           "https://SteamCommunity.com/market/listings/730/A%20B",
           "https://steamcommunity.com/market/listings/440/A%20B",
           "https://steamcommunity.com/market/listings/730",
       }) {
    SCOPED_TRACE(item);
    expectPlaced(run({"1", "2", item}), item, 1, 2, 200);
  }
}

TEST(InterpretRow, RowWithoutItem) {
  expectNoItem(run({"1", "2", ""}));
  expectNoItem(run({"1", "2", P}));
  expectNoItem(run({"1", "2", P + "?l=english"}));
  // the item test comes before the status test
  expectNoItem(run({"1", "2", "", kOrdered}));
  expectNoItem(run({"1", "2", P, kOrdered}));
  // short rows read missing cells as empty texts
  expectNoItem(run({}));
  expectNoItem(run({"1"}));
  expectNoItem(run({"1", "2"}));
}

// Column D is compared byte for byte, without the trimming that the other columns get. One added
// blank is enough for the row to be ordered again.
TEST(InterpretRow, SkipsOnlyARowMarkedExactlyAsOrdered) {
  expectSkipped(run({"0.29", "5", P + "Case%20Key%20%281%29?l=english", kOrdered}), "Case Key (1)");
  expectSkipped(run({"1", "2", "Sticker", kOrdered, "old reply"}), "Sticker");
  for (const std::string& status :
       {kOrdered + " ", " " + kOrdered, std::string("下单失败"), std::string("")}) {
    SCOPED_TRACE(status);
    expectPlaced(run({"1", "2", "Sticker", status}), "Sticker", 1, 2, 200);
  }
  // a column beyond D does not count
  expectPlaced(run({"1", "2", "Sticker", "", kOrdered}), "Sticker", 1, 2, 200);
}

TEST(InterpretRow, SkipComesBeforeAnyFailure) {
  // A row already ordered is never failed (its cells would be overwritten) nor ordered again.
  expectSkipped(run({"inf", "1", "Sticker", kOrdered}), "Sticker");
  expectSkipped(run({"0.29", "9223372036854775807", "Sticker", kOrdered}), "Sticker");
  expectSkipped(run({"1", "1", P + "A\nB", kOrdered}), P + "A\nB");
  expectSkipped(run({"1", "1", P + "A%zz", kOrdered}), P + "A%zz");
}

TEST(InterpretRow, FailsWithoutOrderingWhatCannotBeSent) {
  expectFailed(run({"1", "1", P + "A\nB"}),
               "无法解析物品链接 \"" + P + "A\\nB\": 含有控制字符 0x0A");
  expectFailed(run({"1", "1", P + "A%zz"}),
               "无法解析物品链接 \"" + P + "A%zz\": 路径中有无效的 % 转义");
  expectFailed(run({"inf", "1", "Sticker"}), "价格超出范围，无法计算总价: inf");
  expectFailed(run({"nan", "1", "Sticker"}), "价格超出范围，无法计算总价: nan");
  expectFailed(run({"1e17", "1", "Sticker"}), "价格超出范围，无法计算总价: 1e17");
  expectFailed(run({"0.29", "9223372036854775807", "Sticker"}),
               "总价超出范围，无法计算: 价格 0.29，数量 9223372036854775807");
  // an unparsable URL is reported before a total that cannot be computed
  expectFailed(run({"inf", "1", P + "A\x7f"}),
               "无法解析物品链接 \"" + P + "A\\x7f\": 含有控制字符 0x7F");
}

}  // namespace
}  // namespace orders
