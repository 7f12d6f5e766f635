/*
 * Follows one sheet row from its cells to an order or a reason for refusing it. The readers of
 * price, quantity and item and the total in cents are tried alone first; then interpretRow, which
 * joins them and heeds the status cell; then the line that describes an order. Cells come in the
 * order price, quantity, item, status. They are made by hand, except in one test that writes a
 * workbook and reads it back, so that number formats are covered as well.
 */
#include "orders/rows/order_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "market/site.h"
#include "orders/texts/report.h"
#include "support/scratch.h"
#include "util/quote.h"
#include "workbook/xlsx_builder.h"

namespace orders {
namespace {

using workbook::CellValue;

const std::string P(market::listingPrefix);
const std::string kOrdered(statusOrdered);
// Blanks other than the ASCII space; cells are expected to be trimmed of these too.
const std::string nbsp = "\u00A0";
const std::string ideographicSpace = "\u3000";

// A text cell, a numeric cell (shown as `text`), a cell shown as a date or a time.
CellValue text(const std::string& shown) {
  return CellValue{shown, std::nullopt, false};
}
CellValue num(const std::string& shown, double stored) {
  // Shown text and stored number are given apart because they may differ, as in "29%" over 0.29,
  // and the readers choose between them.
  return CellValue{shown, stored, false};
}
CellValue date(const std::string& shown, double stored) {
  return CellValue{shown, stored, true};
}

std::vector<CellValue> texts(const std::vector<std::string>& shown) {
  std::vector<CellValue> cells;
  for (const std::string& s : shown) {
    cells.push_back(text(s));
  }
  return cells;
}

// One cell read as a price or a quantity: the value, or the reason it is refused.
template <typename T>
struct CellCase {
  CellValue cell;
  // The type of the literal in a table row picks the alternative: a number is the value expected,
  // a string the reason for refusal.
  std::variant<T, std::string> want;
};

// Compares one result with its case. A failed ASSERT leaves just this helper, so the caller's loop
// goes on with the next case; the trace names the cell, since all cases share these lines.
template <typename T>
void expectRead(const CellCase<T>& c, const util::Result<T>& got) {
  SCOPED_TRACE(testing::Message() << util::quote(c.cell.text) << " number "
                                  << (c.cell.number ? std::to_string(*c.cell.number) : "none")
                                  << (c.cell.dateTime ? " date" : ""));
  if (std::holds_alternative<T>(c.want)) {
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, std::get<T>(c.want));
  } else {
    ASSERT_FALSE(got.ok()) << *got;
    EXPECT_EQ(got.error().text, std::get<std::string>(c.want));
  }
}

TEST(ReadPrice, PlainTextOrTheStoredNumberNeverADate) {
  const double inf = std::numeric_limits<double>::infinity();
  // The hint to type only the number goes with "$0.29" but not with "1,000", where the number
  // meant is not certain. An infinite stored number is refused like a missing one, and a 1 with
  // 400 zeros, too large for a double, is refused and not read as infinity.
  const CellCase<double> cases[] = {
      {text("0.29"), 0.29},
      {text(" 0.29" + ideographicSpace), 0.29},
      {text("010.5"), 10.5},
      {num("0.29", 0.29), 0.29},
      // the displayed text counts when it is a plain number
      {num("0.29", 0.285), 0.29},
      {num("3", 2.5), 3.0},
      // a currency, percent, thousands or scientific format: the stored number
      {num("$0.29", 0.29), 0.29},
      {num("29%", 0.29), 0.29},
      {num("1,000", 1000), 1000.0},
      {num("1,234.50 ", 1234.5), 1234.5},
      {num("2.90E-01", 0.29), 0.29},
      {num("1E+20", 1e20), 1e20},  // the total cannot be computed later
      // dates and times are never prices, whatever their text
      {date("2023-03-01", 44986), "价格不能是日期或时间: \"2023-03-01\""},
      {date("12:00:00", 0.5), "价格不能是日期或时间: \"12:00:00\""},
      {date("-1", -1), "价格不能是日期或时间: \"-1\""},
      {date("0.29", 0.29), "价格不能是日期或时间: \"0.29\""},
      // texts that are no plain number and store none
      {text("$0.29"), "价格无法识别: \"$0.29\"（只填数字，例如 0.29）"},
      {text("1,000"), "价格无法识别: \"1,000\""},
      {text("0,29"), "价格无法识别: \"0,29\""},
      {text("1e-1"), "价格无法识别: \"1e-1\""},
      {text("0x1p-2"), "价格无法识别: \"0x1p-2\""},
      {text("inf"), "价格无法识别: \"inf\""},
      {text("nan"), "价格无法识别: \"nan\""},
      {text("abc"), "价格无法识别: \"abc\""},
      {text("TRUE"), "价格无法识别: \"TRUE\""},
      {text("#N/A"), "价格无法识别: \"#N/A\""},
      {num("#VALUE!", inf), "价格无法识别: \"#VALUE!\""},
      {text("1" + std::string(400, '0')), "价格无法识别: \"1" + std::string(400, '0') + "\""},
      // not above 0
      {text("0"), "价格必须大于 0: \"0\""},
      {text("0.00"), "价格必须大于 0: \"0.00\""},
      {text("-1"), "价格必须大于 0: \"-1\""},
      {num("-0.29", -0.29), "价格必须大于 0: \"-0.29\""},
      {num("(0.50)", -0.5), "价格必须大于 0: \"(0.50)\""},
      // blank
      {text(""), "价格为空"},
      {text(" " + ideographicSpace), "价格为空"},
  };
  for (const auto& c : cases) {
    expectRead(c, readPrice(c.cell));
  }
}

// Same order of choice as for prices, with whole numbers required: "5.0" is 5 and "010" is ten,
// not octal eight. INT64_MAX must come back exactly, which a detour through double would spoil by
// rounding it to 2^63. One more than that, written as text, has its own out-of-range reason, while
// a stored 1e20 gets the general one.
TEST(ReadQuantity, WholeNumbersFromOneInDecimal) {
  const CellCase<std::int64_t> cases[] = {
      {text("5"), 5},
      {text("010"), 10},
      {text("5.0"), 5},
      {text("5.00"), 5},
      {text(" 5 "), 5},
      {num("5", 5), 5},
      {num("1,000", 1000), 1000},  // a thousands format: the stored number
      {num("1,000.00", 1000), 1000},
      {num("1.00E+01", 10), 10},
      {num("3", 2.5), 3},  // shown as a plain number: the text counts
      {text("9223372036854775807"), INT64_MAX},
      {text("1.5"), "数量必须是正整数: \"1.5\""},
      {num("1.5", 1.5), "数量必须是正整数: \"1.5\""},
      {num("1.50E+00", 1.5), "数量必须是正整数: \"1.50E+00\""},
      {text("0x10"), "数量必须是正整数: \"0x10\""},
      {text("0b1"), "数量必须是正整数: \"0b1\""},
      {text("1e3"), "数量必须是正整数: \"1e3\""},
      {text("5个"), "数量必须是正整数: \"5个\"（只填数字，例如 5）"},
      {text("-1"), "数量必须是正整数: \"-1\""},
      {num("-1", -1), "数量必须是正整数: \"-1\""},
      {text("0"), "数量必须是正整数: \"0\""},
      {text("0.0"), "数量必须是正整数: \"0.0\""},
      {text("1,000"), "数量必须是正整数: \"1,000\""},
      {text("1_000"), "数量必须是正整数: \"1_000\""},
      {num("1E+20", 1e20), "数量必须是正整数: \"1E+20\""},
      {text("9223372036854775808"), "数量超出范围: \"9223372036854775808\""},
      {date("1900-01-05", 5), "数量不能是日期或时间: \"1900-01-05\""},
      {date("5", 5), "数量不能是日期或时间: \"5\""},
      {text(""), "数量为空"},
      {text(nbsp), "数量为空"},
  };
  for (const auto& c : cases) {
    expectRead(c, readQuantity(c.cell));
  }
}

// The price is rounded to cents before it is multiplied. For 0.29 × 5 the unit is 29 cents and the
// total 145; cutting off instead of rounding would give 28 and 140. For 0.005 × 3 the unit is 1
// cent and the total 3, where rounding the whole sum of 1.5 would give 2.
TEST(PriceTotal, RoundsUnitCentsHalfAwayFromZero) {
  struct Case {
    double price;
    std::int64_t count;
    std::int64_t want;
  };
  const Case cases[] = {
      {0.29, 5, 145},  // 100 × 0.29 is 28.999999999999996
      {1.1, 1, 110},   // 110.00000000000001
      {0.125, 1, 13}, {0.005, 3, 3}, {9.2e16, 1, 9200000000000000000}, {0.01, INT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.price << " x " << c.count);
    const auto got = priceTotal(c.price, c.count, "p", "n");
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(PriceTotal, FailsWhenItCannotBeComputedOrComesToNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinite, not a number, or beyond int64 once in cents: 1e17 is 1e19 cents, and the limit is
  // about 9.22e18.
  for (double price : {inf, -inf, nan, 1e17, -1e17, 1e300}) {
    SCOPED_TRACE(price);
    EXPECT_EQ(unitCents(price), std::nullopt);
    // The message quotes the text handed in, not the number, so the trader sees the cell as typed.
    const auto got = priceTotal(price, 1, "PRICE", "1");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, "价格超出范围，无法计算总价: PRICE");
  }
  EXPECT_EQ(unitCents(92233720368547758.0), std::nullopt);  // rounds to 2^63
  // The range is not symmetric: -2^63 is itself an int64, while 2^63 is one above INT64_MAX. A
  // check by absolute value would refuse this one.
  EXPECT_EQ(unitCents(-92233720368547758.0), INT64_MIN);

  // Here the 29 cents are fine and the multiplication overflows, which must be reported and not
  // wrap around.
  const auto product = priceTotal(0.29, INT64_MAX, "0.29", "9223372036854775807");
  ASSERT_FALSE(product.ok());
  EXPECT_EQ(product.error().text, "总价超出范围，无法计算: 价格 0.29，数量 9223372036854775807");

  // Nothing that is not a positive amount goes out.
  for (double price : {0.0, 0.004, 1e-9, -0.29}) {
    SCOPED_TRACE(price);
    // The count is good, so the price decides: 0.004 is 0.4 cents and rounds to 0. A negative
    // price gets the same reason, and the quoted text is the fixed argument in each round.
    const auto got = priceTotal(price, 5, "0.004", "5");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, "价格不足 0.01（按分四舍五入后为 0）: \"0.004\"");
  }
  for (std::int64_t count : {std::int64_t{0}, std::int64_t{-5}, INT64_MIN}) {
    const auto got = priceTotal(0.29, count, "0.29", "N");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text, "数量必须是正整数: \"N\"");
  }
}

TEST(ReadItem, NamesAndListingUrlsOfCs2Items) {
  struct Case {
    std::string cell;
    std::string name;
    // Left empty together with name, it means the cell holds no item, which is not an error.
    std::string error = "";
  };
  // A plain name is kept undecoded, a link is decoded, and http and any letter case of scheme and
  // host are accepted. App and host are compared whole: 7300 is not taken for 730, nor
  // steamcommunity.com.example for the market. nameFromListingUrl would keep a fragment in the
  // name, but readItem leaves it out.
  const Case cases[] = {
      {"AK-47 | Redline (Field-Tested)", "AK-47 | Redline (Field-Tested)"},
      {"  AK-47 | Redline (Field-Tested)" + ideographicSpace, "AK-47 | Redline (Field-Tested)"},
      {nbsp + "Fracture Case" + nbsp, "Fracture Case"},
      {"Case%20Key", "Case%20Key"},  // a name is taken as written
      {"Souvenir AWP | Dragon Lore", "Souvenir AWP | Dragon Lore"},
      {P + "Case%20Key%20%281%29?l=english", "Case Key (1)"},
      {" " + P + "A%20B" + ideographicSpace, "A B"},
      {"http://steamcommunity.com/market/listings/730/A%20B", "A B"},
      {"HTTPS://SteamCommunity.COM/market/listings/730/A+B", "A B"},
      {"Http://STEAMCOMMUNITY.com/market/listings/730/A%20B#x", "A B"},
      {P + "%E5%AF%86%E9%92%A5", "密钥"},
      {P + "A%23B#frag", "A#B"},  // a fragment stays in the browser
      // no item
      {"", ""},
      {ideographicSpace + nbsp, ""},
      {P, ""},
      {P + "?l=english", ""},
      {"https://steamcommunity.com/market/listings/730", ""},
      // what cannot be ordered
      {"https://steamcommunity.com/market/listings/570/Hook", "",
       "只支持 CS2（appid 730）的物品: \"https://steamcommunity.com/market/listings/570/Hook\""},
      {" http://steamcommunity.com/market/listings/440/A%20B ", "",
       "只支持 CS2（appid 730）的物品: \"http://steamcommunity.com/market/listings/440/A%20B\""},
      {"https://steamcommunity.com/market/listings/7300/A", "",
       "只支持 CS2（appid 730）的物品: \"https://steamcommunity.com/market/listings/7300/A\""},
      {"https://steamcommunity.com/market/search?q=case", "",
       "不是 Steam 社区市场的物品链接: \"https://steamcommunity.com/market/search?q=case\"（应为 " +
           P + "物品名称）"},
      {"https://store.steampowered.com/market/listings/730/A", "",
       "不是 Steam 社区市场的物品链接: "
       "\"https://store.steampowered.com/market/listings/730/A\"（应为 " +
           P + "物品名称）"},
      {"https://steamcommunity.com.example/market/listings/730/A", "",
       "不是 Steam 社区市场的物品链接: "
       "\"https://steamcommunity.com.example/market/listings/730/A\"（应为 " +
           P + "物品名称）"},
      {P + "A\nB", "", "无法解析物品链接 \"" + P + "A\\nB\": 含有控制字符 0x0A"},
      {P + "A%zz", "", "无法解析物品链接 \"" + P + "A%zz\": 路径中有无效的 % 转义"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::quote(c.cell));
    const ItemRef got = readItem(c.cell);
    EXPECT_EQ(got.marketHashName, c.name);
    EXPECT_EQ(got.error ? got.error->text : "", c.error);
  }
}

// interpretRow's answer for a row, and checks of each kind of answer.
using Run = RowRequest;

Run run(const std::vector<CellValue>& cells) {
  return interpretRow(cells, 3);
}
// Takes braced lists of strings; lists of CellValue go to the overload above. Both use row 3,
// which expectPlaced checks.
Run run(std::initializer_list<std::string> cells) {
  return run(texts(cells));
}

void expectPlaced(const Run& r, const std::string& name, double price, std::int64_t count,
                  std::int64_t total) {
  ASSERT_TRUE(r.order.has_value()) << r.outcome.result;
  EXPECT_EQ(r.order->dataRow, 3u);
  EXPECT_EQ(r.order->marketHashName, name);
  EXPECT_EQ(r.order->price, price);
  EXPECT_EQ(r.order->quantity, count);
  EXPECT_EQ(r.order->priceTotal, total);
}

// The empty status and result are still to be written, so a row without an item differs from a
// skipped one, whose cells are left alone.
void expectNoItem(const Run& r) {
  EXPECT_FALSE(r.order.has_value());
  EXPECT_EQ(r.outcome.kind, OutcomeKind::noItem);
  EXPECT_EQ(r.outcome.status(), "");
  EXPECT_EQ(r.outcome.result, "");
  EXPECT_TRUE(r.outcome.writesCells());
}

// The item is compared as it will be shown: the decoded name, or the trimmed cell text where no
// name can be read.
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
  EXPECT_TRUE(r.outcome.failed());
}

TEST(InterpretRow, PlacesTheOrderWithTheRowsValues) {
  expectPlaced(run({"0.29", "5", P + "Case%20Key%20%281%29?l=english"}), "Case Key (1)", 0.29, 5,
               145);
  expectPlaced(run({"1.1", "010", " Sticker" + ideographicSpace}), "Sticker", 1.1, 10, 1100);
  expectPlaced(run({num("$0.29", 0.29), num("1,000", 1000), text("Sticker")}), "Sticker", 0.29,
               1000, 29000);
  expectPlaced(run({"0.29", "5", "http://steamcommunity.com/market/listings/730/A%20B"}), "A B",
               0.29, 5, 145);
}

TEST(InterpretRow, RowWithoutItem) {
  expectNoItem(run({"1", "2", ""}));
  expectNoItem(run({"1", "2", ideographicSpace}));
  expectNoItem(run({"1", "2", P}));
  expectNoItem(run({"1", "2", P + "?l=english"}));
  // the item test comes before any other
  expectNoItem(run({"1", "2", "", kOrdered}));
  // Even the ordered mark does not make this a skipped row, because without an item the status is
  // not looked at.
  expectNoItem(run({"1", "2", P, kOrdered}));
  expectNoItem(run({"abc", "1.5", ""}));
  // short rows read missing cells as empty texts
  expectNoItem(run(std::vector<CellValue>{}));
  expectNoItem(run({"1"}));
  expectNoItem(run({"1", "2"}));
}

TEST(InterpretRow, SkipsOnlyARowMarkedExactlyAsOrdered) {
  expectSkipped(run({"0.29", "5", P + "Case%20Key%20%281%29?l=english", kOrdered}), "Case Key (1)");
  expectSkipped(run({"1", "2", "Sticker", kOrdered, "old reply"}), "Sticker");
  // A failed row and a row with an empty status are both ordered, so a failure can be tried again
  // without clearing D.
  for (const std::string& status : {std::string("下单失败"), std::string("")}) {
    SCOPED_TRACE(status);
    expectPlaced(run({"1", "2", "Sticker", status}), "Sticker", 1, 2, 200);
  }
  // Any other word in D is refused, never ordered; D keeps it as written.
  for (const std::string& status : {kOrdered + " ", " " + kOrdered, std::string("done")}) {
    SCOPED_TRACE(status);
    // The mark is compared without trimming, so one with a space beside it is neither a skip nor
    // an order. Refusing is the careful choice, since the row may have been ordered already.
    const orders::RowRequest r = run({"1", "2", "Sticker", status});
    EXPECT_FALSE(r.order.has_value());
    EXPECT_FALSE(r.cancel.has_value());
    EXPECT_EQ(r.outcome.kind, orders::OutcomeKind::rejected);
    EXPECT_TRUE(r.outcome.keepsStatus);
  }
  // a column beyond D does not count
  expectPlaced(run({"1", "2", "Sticker", "", kOrdered}), "Sticker", 1, 2, 200);
}

TEST(InterpretRow, SkipComesBeforeAnyFailure) {
  // A row already ordered is never failed (its cells would be overwritten) nor ordered again.
  expectSkipped(run({"inf", "1", "Sticker", kOrdered}), "Sticker");
  expectSkipped(run({"", "", "Sticker", kOrdered}), "Sticker");
  expectSkipped(run({"0.29", "9223372036854775807", "Sticker", kOrdered}), "Sticker");
  expectSkipped(run({"1", "1", P + "A\nB", kOrdered}), P + "A\nB");
  // The link cannot be decoded, so the cell text stands in for the name, with the blanks at its
  // end trimmed.
  expectSkipped(run({"1", "1", P + "A%zz " + ideographicSpace, kOrdered}), P + "A%zz");
  const std::string dota = "https://steamcommunity.com/market/listings/570/Hook";
  expectSkipped(run({"1", "1", dota, kOrdered}), dota);
}

// Reasons are gathered, not cut off at the first, and joined with ； in the order item, price,
// quantity.
TEST(InterpretRow, FailsWithEveryReasonWithoutOrdering) {
  const std::string dota = "https://steamcommunity.com/market/listings/570/Hook";
  struct Case {
    std::vector<CellValue> cells;
    std::string reason;
  };
  // The total is tried after the single cells have passed: "0.001" is above 0 and so a readable
  // price, but it comes to 0 cents and fails there. The same holds for 100000000000000000, too
  // large once in cents.
  const Case cases[] = {
      // the old reading let these out with a price or quantity of 0
      {texts({"1.1", "1,000", "Sticker"}), "数量必须是正整数: \"1,000\""},
      {texts({"0,29", "5.5", "Sticker"}), "价格无法识别: \"0,29\"；数量必须是正整数: \"5.5\""},
      {texts({"-1", "3", "Sticker"}), "价格必须大于 0: \"-1\""},
      {texts({"", "", "Sticker"}), "价格为空；数量为空"},
      {texts({"0.29", "5个", "Sticker"}), "数量必须是正整数: \"5个\"（只填数字，例如 5）"},
      {texts({"0.29", "0x10", "Sticker"}), "数量必须是正整数: \"0x10\""},
      {{date("2023-03-01", 44986), num("5", 5), text("Sticker")},
       "价格不能是日期或时间: \"2023-03-01\""},
      {texts({"0.001", "5", "Sticker"}), "价格不足 0.01（按分四舍五入后为 0）: \"0.001\""},
      {texts({"0.29", "5", dota}), "只支持 CS2（appid 730）的物品: \"" + dota + "\""},
      {texts({"abc", "-2", dota}), "只支持 CS2（appid 730）的物品: \"" + dota +
                                       "\"；价格无法识别: \"abc\"；数量必须是正整数: \"-2\""},
      {texts({"1", "1", P + "A\nB"}), "无法解析物品链接 \"" + P + "A\\nB\": 含有控制字符 0x0A"},
      {texts({"1", "1", P + "A%zz"}), "无法解析物品链接 \"" + P + "A%zz\": 路径中有无效的 % 转义"},
      {texts({"100000000000000000", "1", "Sticker"}),
       "价格超出范围，无法计算总价: 100000000000000000"},
      {texts({"0.29", "9223372036854775807", "Sticker"}),
       "总价超出范围，无法计算: 价格 0.29，数量 9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    expectFailed(run(c.cells), c.reason);
  }
}

// The cells of a real workbook, as the reader gives them, into orders: each row of the sheet has
// the price in A and the quantity in B under a number format, the item in C.
TEST(InterpretRow, CellsOfARealWorkbook) {
  // style index -> number format id: general, "0.00", "#,##0", "#,##0.00", "0%", "0.00E+00",
  // a date, a time, a custom currency code
  const std::vector<int> formats = {0, 2, 3, 4, 9, 11, 14, 20, 164};
  // The quotes are escaped because this text goes into the XML of the styles; 164 is the id that
  // the last entry of formats refers to.
  const std::map<int, std::string> custom = {{164, "&quot;$&quot;#,##0.00"}};
  struct Case {
    std::string price;  // the <c> content for A and its style
    int priceStyle;
    std::string count;
    int countStyle;
    std::string want;  // "<price_total> <quantity>" or the reason
  };
  // Style numbers are positions in formats, so style 4 is format 9, "0%". A text cell stores no
  // number even if it looks like one: the shared string 1000 under "#,##0" is shown as "1,000" and
  // refused, while a numeric 1000 shown the same way is accepted.
  const Case cases[] = {
      {"<v>0.29</v>", 0, "<v>5</v>", 0, "145 5"},
      {"<v>0.29</v>", 1, "<v>1000</v>", 2, "29000 1000"},  // "0.29", "1,000"
      {"<v>1.5</v>", 3, "<v>1000</v>", 3, "150000 1000"},  // "1.50", "1,000.00"
      {"<v>0.29</v>", 4, "<v>5</v>", 0, "145 5"},          // "29%"
      {"<v>0.29</v>", 5, "<v>10</v>", 5, "290 10"},        // "2.90E-01", "1.00E+01"
      {"<v>0.29</v>", 8, "<v>5</v>", 8, "145 5"},          // the custom currency code
      {"<v>0.285</v>", 1, "<v>2</v>", 0, "58 2"},          // shown as "0.29": the text counts
      {"<v>44986</v>", 6, "<v>5</v>", 0, "价格不能是日期或时间: \"2023-03-01\""},
      {"<v>0.5</v>", 7, "<v>5</v>", 0, "价格不能是日期或时间: \"12:00:00\""},
      {"<v>0.29</v>", 0, "<v>5</v>", 6, "数量不能是日期或时间: \"1900-01-05\""},
      {"<v>0.29</v>", 0, "<v>1.5</v>", 0, "数量必须是正整数: \"1.5\""},
      {"<v>0</v>", 0, "<v>1</v>", 0, "价格必须大于 0: \"0\""},
      {"<v>-0.5</v>", 3, "<v>1</v>", 0, "价格必须大于 0: \"-0.50\""},
      {"t=\"s\"><v>0</v", 0, "<v>1</v>", 0,
       "价格无法识别: \"$0.29\"（只填数字，例如 0.29）"},  // a text
      {"t=\"s\"><v>1</v", 2, "t=\"s\"><v>1</v", 2,
       "价格无法识别: \"1,000\"；数量必须是正整数: \"1,000\""},
      {"t=\"e\"><v>#N/A</v", 0, "<v>1</v>", 0, "价格无法识别: \"#N/A\""},
      {"t=\"s\"><v>2</v", 0, "t=\"s\"><v>3</v", 0, "10 10"},  // texts "0.01", "010"
  };
  const auto cellXml = [](const std::string& ref, const std::string& content, int style) {
    // Content starting with t= brings its own attribute and lacks the last >, which is added
    // below. So t="s"><v>0</v becomes <c r="A14" s="0" t="s"><v>0</v></c>, while plain <v> content
    // just has the tag closed before it.
    const bool attrs = content.rfind("t=", 0) == 0;
    return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"" +
           (attrs ? " " + content + ">" : ">" + content) + "</c>";
  };
  std::string sheetData;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i + 1);
    sheetData += "<row r=\"" + n + "\">" + cellXml("A" + n, cases[i].price, cases[i].priceStyle) +
                 cellXml("B" + n, cases[i].count, cases[i].countStyle) + "<c r=\"C" + n +
                 "\" t=\"inlineStr\"><is><t>Sticker</t></is></c></row>";
  }
  // Cells of type s hold a position in this list, so <v>2</v> is the text 0.01 and <v>3</v> is
  // 010.
  testxlsx::Book book = testxlsx::simpleBook(
      sheetData,
      testxlsx::sharedStrings({"<t>$0.29</t>", "<t>1000</t>", "<t>0.01</t>", "<t>010</t>"}));
  book.styles = testxlsx::styles(custom, formats);
  testsupport::ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  auto rows = workbook::readCells(**wb, "订单");
  ASSERT_TRUE(rows.ok()) << rows.error().text;
  // Must hold before the loop, which pairs each row read with the case at the same index.
  ASSERT_EQ(rows->size(), std::size(cases));
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message()
                 << "row " << i + 1 << ": " << (*rows)[i][0].text << " | " << (*rows)[i][1].text);
    const RowRequest r = interpretRow((*rows)[i], i + 1);
    const std::string got =
        r.order ? std::to_string(r.order->priceTotal) + " " + std::to_string(r.order->quantity)
                : r.outcome.result;
    EXPECT_EQ(got, c.want);
  }
}

TEST(OrderLine, RowItemUnitPriceQuantityAndTotalAsSent) {
  struct Case {
    std::vector<std::string> cells;
    std::size_t row;
    std::string line;
  };
  // The line is built from the rounded cents, not from the typed price: 0.125 goes out as 13
  // cents, so two cost 0.26 and not 0.25.
  const Case cases[] = {
      {{"0.29", "5", "AK-47 | Redline (Field-Tested)"},
       3,
       "第3行: AK-47 | Redline (Field-Tested) 单价 0.29 × 5 = 1.45"},
      {{"0.125", "2", "A"}, 1, "第1行: A 单价 0.13 × 2 = 0.26"},  // the cents that go out
      {{"1234.5", "010", "B"}, 12, "第12行: B 单价 1234.50 × 10 = 12345.00"},
      {{"0.01", "1", P + "%E5%AF%86%E9%92%A5"}, 2, "第2行: 密钥 单价 0.01 × 1 = 0.01"},
  };
  for (const Case& c : cases) {
    const RowRequest r = interpretRow(texts(c.cells), c.row);
    ASSERT_TRUE(r.order) << r.outcome.result;
    EXPECT_EQ(orderLine(*r.order), c.line);
  }
  EXPECT_EQ(amountText(0), "0.00");
  EXPECT_EQ(amountText(5), "0.05");
  // The sign needs care of its own, since -5 / 100 is 0 in integers and would lose it.
  EXPECT_EQ(amountText(-5), "-0.05");
  EXPECT_EQ(amountText(INT64_MAX), "92233720368547758.07");
  // INT64_MIN has no positive counterpart in int64, so its digits cannot be had by simply negating
  // it.
  EXPECT_EQ(amountText(INT64_MIN), "-92233720368547758.08");
}

}  // namespace
}  // namespace orders
