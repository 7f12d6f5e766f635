// The rows the run's first pass keeps for its second: every cell comes back as it was read, in
// order, within the budget; past it nothing is kept.

#include "orders/rows/row_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using workbook::CellValue;

struct Row {
  std::size_t index;
  std::vector<CellValue> cells;
  bool hidden;
};

bool sameCells(const std::vector<CellValue>& a, const std::vector<CellValue>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool sameNumber =
        a[i].number.has_value() == b[i].number.has_value() &&
        (!a[i].number || std::memcmp(&*a[i].number, &*b[i].number, sizeof(double)) == 0);
    if (a[i].text != b[i].text || !sameNumber || a[i].dateTime != b[i].dateTime) {
      return false;
    }
  }
  return true;
}

std::vector<Row> replayed(const orders::RowStore& store) {
  std::vector<Row> rows;
  store.forEach([&](std::size_t index, const std::vector<CellValue>& cells, bool hidden) {
    rows.push_back(Row{index, cells, hidden});
    return true;
  });
  return rows;
}

// Rows of every shape a sheet gives: empty cells between others, numbers with their displayed
// text (a negative zero and a NaN keep their bits), dates, texts with a NUL byte and texts long
// enough for a length of two and three bytes, indices past one byte, hidden rows.
TEST(RowStore, GivesBackEveryRowAsItWasKept) {
  const std::vector<Row> rows{
      {0, {{"单价", std::nullopt, false}, {"数量", std::nullopt, false}}, false},
      {1,
       {{"0.29", 0.29, false}, {"1,000", 1000.0, false}, {"Fracture Case", std::nullopt, false}},
       false},
      {2, {{}, {}, {"x", std::nullopt, false}, {"下单成功", std::nullopt, false}}, true},
      {130, {{"-0", -0.0, false}, {"", std::numeric_limits<double>::quiet_NaN(), false}}, false},
      {20000, {{"2023-03-01", 44986.0, true}, {std::string("a\0b", 3), std::nullopt, false}}, true},
      {1048575,
       {{std::string(200, 'e'), std::nullopt, false},
        {std::string(20000, 'f'), std::nullopt, false}},
       false},
      {1048576, {}, false},
  };
  orders::RowStore store(1 << 20);
  for (const Row& row : rows) {
    store.add(row.index, row.cells, row.cells.size(), row.hidden);
  }
  ASSERT_TRUE(store.complete());
  const std::vector<Row> back = replayed(store);
  ASSERT_EQ(back.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(rows[i].index));
    EXPECT_EQ(back[i].index, rows[i].index);
    EXPECT_EQ(back[i].hidden, rows[i].hidden);
    EXPECT_TRUE(sameCells(back[i].cells, rows[i].cells));
  }
}

// A row kept with fewer columns than it has comes back with those only; a row with fewer cells
// than the columns asked for comes back whole.
TEST(RowStore, KeepsTheColumnsAskedFor) {
  orders::RowStore store(1024);
  store.add(3,
            {{"1", 1.0, false},
             {"2", 2.0, false},
             {"c", std::nullopt, false},
             {"下单成功", std::nullopt, false},
             {"a long reply", std::nullopt, false}},
            4, false);
  store.add(4, {{"1", 1.0, false}}, 5, false);
  const std::vector<Row> back = replayed(store);
  ASSERT_EQ(back.size(), 2u);
  ASSERT_EQ(back[0].cells.size(), 4u);
  EXPECT_EQ(back[0].cells[3].text, "下单成功");
  ASSERT_EQ(back[1].cells.size(), 1u);
  EXPECT_EQ(back[1].cells[0].number, 1.0);
}

TEST(RowStore, StopsWhereTheCallerStops) {
  orders::RowStore store(1024);
  for (std::size_t i = 1; i <= 5; ++i) {
    store.add(i, {{"x", std::nullopt, false}}, 1, false);
  }
  std::vector<std::size_t> seen;
  store.forEach([&](std::size_t index, const std::vector<CellValue>&, bool) {
    seen.push_back(index);
    return index < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
}

// Past the budget nothing is kept, not even the rows before: the second pass reads the sheet
// again, and a row added later changes nothing.
TEST(RowStore, PastTheBudgetKeepsNothing) {
  const std::vector<CellValue> cells{{std::string(40, 'x'), std::nullopt, false}};
  orders::RowStore store(100);
  store.add(1, cells, 1, false);
  store.add(2, cells, 1, false);
  EXPECT_TRUE(store.complete());
  EXPECT_EQ(replayed(store).size(), 2u);
  store.add(3, cells, 1, false);
  EXPECT_FALSE(store.complete());
  store.add(4, {}, 1, false);
  EXPECT_FALSE(store.complete());
  EXPECT_TRUE(replayed(store).empty());

  orders::RowStore none(0);
  none.add(1, {}, 1, false);
  EXPECT_FALSE(none.complete());
}

}  // namespace
