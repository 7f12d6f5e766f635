// Prices and quantities typed as traders type them: full-width digits read as the digits they
// are, a number with a currency sign or a unit refused with the hint to type only the number.

#include "orders/rows/cell_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "orders/rows/order_row.h"

namespace orders {
namespace {

workbook::CellValue text(const std::string& shown) {
  return workbook::CellValue{shown, std::nullopt, false};
}

TEST(CellNumbers, WideDigitsFoldedEverythingElseKept) {
  EXPECT_EQ(foldWideDigits("０１２３４５６７８９．"), "0123456789.");
  EXPECT_EQ(foldWideDigits("￥２元"), "￥2元");
  EXPECT_EQ(foldWideDigits("－１，５"), "－1，5");            // only digits and the full stop
  EXPECT_EQ(foldWideDigits("\xFF\xEF\xBC"), "\xFF\xEF\xBC");  // bytes that are no UTF-8 stay
}

TEST(CellNumbers, TheNumberBesideASignOrAUnit) {
  struct Case {
    std::string text;
    std::optional<std::string> number;
  };
  for (const Case& c : {
           Case{"¥2", "2"}, Case{"2元", "2"}, Case{"$0.29", "0.29"}, Case{" 5 个 ", "5"},
           Case{"RMB 2", "2"}, Case{"２元", "2"}, Case{"US$ .5", ".5"},
           Case{"2", std::nullopt},              // a plain number is no such text
           Case{"abc", std::nullopt},            // no number at all
           Case{"¥-2", std::nullopt},            // negative
           Case{"－２元", std::nullopt},         // negative, full-width
           Case{"¥0", std::nullopt},             // not above 0
           Case{"1,000元", std::nullopt},        // digits after the number
           Case{"1e-1", std::nullopt},           // an exponent
           Case{"2.5.1元", std::nullopt},        // no plain number
           Case{"about seven 2", std::nullopt},  // more than a unit
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberBesideUnit(c.text), c.number);
  }
}

TEST(CellNumbers, PricesAndQuantitiesAsTradersTypeThem) {
  struct Case {
    std::string price;
    std::string quantity;
    std::string want;  // the price and quantity read, or the reasons
  };
  for (const Case& c : {
           Case{"０.２９", "５", "0.29 5"}, Case{"０．２９", "１０", "0.29 10"},
           Case{"¥2", "1", "价格无法识别: \"¥2\"（只填数字，例如 2）"},
           Case{"￥２", "1", "价格无法识别: \"￥２\"（只填数字，例如 2）"},
           Case{"2元", "1", "价格无法识别: \"2元\"（只填数字，例如 2）"},
           Case{"2 美元", "1", "价格无法识别: \"2 美元\"（只填数字，例如 2）"},
           Case{"¥-2", "1", "价格无法识别: \"¥-2\""}, Case{"－１", "1", "价格无法识别: \"－１\""},
           Case{"1", "５ 件", "数量必须是正整数: \"５ 件\"（只填数字，例如 5）"},
           Case{"1", "x2", "数量必须是正整数: \"x2\"（只填数字，例如 2）"},
           Case{"1", "1.5个", "数量必须是正整数: \"1.5个\""},  // not whole: no hint to type it
       }) {
    SCOPED_TRACE(c.price + " | " + c.quantity);
    const util::Result<double> price = readPrice(text(c.price));
    const util::Result<std::int64_t> count = readQuantity(text(c.quantity));
    std::string got;
    if (price && count) {
      const std::string shown = std::to_string(*price);
      got = shown.substr(0, shown.find_last_not_of('0') + 1) + " " + std::to_string(*count);
    } else {
      got = !price ? price.error().text : count.error().text;
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace orders
