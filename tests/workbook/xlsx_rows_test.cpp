// Walking a sheet row by row (forEachRow) on real packages: the rows readCells gives, cut to the
// columns asked for; stopping early; texts set before and during the walk; a workbook saved twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;
using Cells = std::vector<workbook::CellValue>;

// (row index, cells) as onRow saw them.
using Walk = std::vector<std::pair<size_t, Cells>>;

Walk walk(workbook::Workbook& wb, size_t columns, size_t stopAfter = SIZE_MAX) {
  Walk seen;
  util::Status st =
      workbook::forEachRow(wb, "订单", columns, [&](size_t index, const Cells& cells) {
        seen.emplace_back(index, cells);
        return seen.size() < stopAfter;
      });
  EXPECT_TRUE(st.ok()) << st.error().text;
  return seen;
}

std::vector<std::string> textsOf(const Cells& cells) {
  std::vector<std::string> out;
  for (const auto& cell : cells) {
    out.push_back(cell.text);
  }
  return out;
}

// Rows with gaps, a row whose only content lies beyond the columns asked for, a formula without
// a value, a dated number, trailing rows without content.
const std::string variedRows =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>单价</t></is></c>"
    "<c r=\"C1\" t=\"s\"><v>0</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>0.29</v></c><c r=\"B2\"><v>3</v></c>"
    "<c r=\"C2\" t=\"s\"><v>1</v></c><c r=\"G2\" t=\"s\"><v>1</v></c></row>"
    "<row r=\"4\"><c r=\"B4\"><f>1+1</f></c><c r=\"E4\" t=\"s\"><v>0</v></c></row>"
    "<row r=\"5\"><c r=\"F5\" t=\"s\"><v>0</v></c></row>"
    "<row r=\"7\"><c r=\"A7\" s=\"1\"><v>45000</v></c><c r=\"C7\"/></row>"
    "<row r=\"8\"><c r=\"A8\"/></row><row r=\"9\"/>";

ScratchDir& scratchWithBook(ScratchDir& dir) {
  testxlsx::Book book = testxlsx::simpleBook(
      variedRows, testxlsx::sharedStrings({"<t>物品</t>", "<t>Sticker | A (Foil)</t>"}));
  book.styles = testxlsx::styles({}, {0, 14});
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  return dir;
}

TEST(XlsxRows, EachRowAsReadCellsHasItWithinTheColumns) {
  ScratchDir dir;
  scratchWithBook(dir);
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  using Texts = std::vector<std::vector<std::string>>;
  const std::string item = "Sticker | A (Foil)";
  const std::string date = "2023-03-15";
  const std::pair<size_t, Texts> cases[] = {
      {0, {}},
      {1, {{"单价"}, {"0.29"}, {}, {}, {}, {}, {date}}},
      // B4 holds a formula without a value: it counts as content.
      {3, {{"单价", "", "物品"}, {"0.29", "3", item}, {}, {"", ""}, {}, {}, {date}}},
      {5,
       {{"单价", "", "物品"}, {"0.29", "3", item}, {}, {"", "", "", "", "物品"}, {}, {}, {date}}},
      {6,
       {{"单价", "", "物品"},
        {"0.29", "3", item},
        {},
        {"", "", "", "", "物品"},
        {"", "", "", "", "", "物品"},
        {},
        {date}}},
      {16384,
       {{"单价", "", "物品"},
        {"0.29", "3", item, "", "", "", item},
        {},
        {"", "", "", "", "物品"},
        {"", "", "", "", "", "物品"},
        {},
        {date}}},
  };
  for (const auto& [columns, expected] : cases) {
    SCOPED_TRACE(columns);
    Walk seen = walk(**wb, columns);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].first, i);
      EXPECT_EQ(textsOf(seen[i].second), expected[i]) << "row index " << i;
    }
  }
  // The whole sheet as readCells has it, numbers and dates included.
  auto all = workbook::readCells(**wb, "订单");
  ASSERT_TRUE(all.ok()) << all.error().text;
  Walk seen = walk(**wb, 16384);
  ASSERT_EQ(seen.size(), all->size());
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].second.size(), (*all)[i].size());
    for (size_t j = 0; j < seen[i].second.size(); ++j) {
      EXPECT_EQ(seen[i].second[j].number, (*all)[i][j].number);
      EXPECT_EQ(seen[i].second[j].dateTime, (*all)[i][j].dateTime);
    }
  }
  EXPECT_EQ(seen[1].second[0].number, 0.29);
  EXPECT_TRUE(seen[6].second[0].dateTime);
}

TEST(XlsxRows, ReturningFalseStopsTheWalk) {
  ScratchDir dir;
  scratchWithBook(dir);
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  for (size_t stop : {1, 3, 4}) {
    Walk seen = walk(**wb, 5, stop);
    EXPECT_EQ(seen.size(), stop);
    EXPECT_EQ(seen.back().first, stop - 1);
  }
}

// Many rows, read ahead of the walk: a walk stopped or left by an exception far into the sheet
// ends cleanly, and the next walk sees every row again, in order.
TEST(XlsxRows, LongWalksStopOrThrowAndWalkAgain) {
  ScratchDir dir;
  std::string rows;
  for (int r = 1; r <= 5000; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
  }
  testxlsx::writeBook(dir.file("t.xlsx"), testxlsx::simpleBook(rows));
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  for (size_t stop : {1, 600, 4999}) {
    Walk seen = walk(**wb, 5, stop);
    ASSERT_EQ(seen.size(), stop);
    EXPECT_EQ(seen.back().first, stop - 1);
  }
  EXPECT_THROW(workbook::forEachRow(**wb, "订单", 5,
                                    [](size_t index, const Cells&) -> bool {
                                      if (index == 1500) {
                                        throw std::runtime_error("walk left");
                                      }
                                      return true;
                                    }),
               std::runtime_error);
  Walk all = walk(**wb, 5);
  ASSERT_EQ(all.size(), 5000U);
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].first, i);
    ASSERT_EQ(all[i].second.at(0).text, std::to_string(i + 1));
  }
}

TEST(XlsxRows, MissingAndChartSheets) {
  ScratchDir dir;
  testxlsx::Book book = testxlsx::simpleBook(variedRows);
  book.sheets.push_back({"图表",
                         std::string(testxlsx::xmlDecl) + "<chartsheet xmlns=\"" +
                             testxlsx::mainNs + "\"><sheetViews/></chartsheet>",
                         "", true});
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  size_t calls = 0;
  auto count = [&](size_t, const Cells&) { return ++calls > 0; };
  util::Status st = workbook::forEachRow(**wb, "没有", 5, count);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "sheet 没有 does not exist");
  EXPECT_TRUE(workbook::forEachRow(**wb, "图表", 5, count).ok());
  EXPECT_FALSE(workbook::isWorksheet(**wb, "图表"));
  EXPECT_TRUE(workbook::isWorksheet(**wb, "订单"));
  EXPECT_FALSE(workbook::isWorksheet(**wb, "没有"));
  EXPECT_EQ(calls, 0U);
}

// Texts set before the walk, and during it on the row being handled and on rows ahead, are what
// the walk shows; after a save the workbook goes on, and a second save keeps the cells of both.
TEST(XlsxRows, SetTextsShowAndTwoSavesKeepThemAll) {
  ScratchDir dir;
  scratchWithBook(dir);
  const std::string path = dir.file("t.xlsx");
  const auto before = testxlsx::readZip(path, true);
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "D2", "下单成功").ok());
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "E12", "新行").ok());
  util::Status walked = workbook::forEachRow(**wb, "订单", 5, [&](size_t index, const Cells& c) {
    std::string row = std::to_string(index + 1);
    if (index == 1) {
      EXPECT_EQ(c.size(), 4U);
      EXPECT_EQ(c[3].text, "下单成功");
      EXPECT_TRUE(workbook::setCellText(**wb, "订单", "E" + row, "{\"id\":\"1\"}").ok());
      EXPECT_TRUE(workbook::setCellText(**wb, "订单", "D7", "前面").ok());
    }
    if (index == 6) {
      EXPECT_EQ(textsOf(c), (std::vector<std::string>{"2023-03-15", "", "", "前面"}));
    }
    if (index == 11) {
      EXPECT_EQ(textsOf(c), (std::vector<std::string>{"", "", "", "", "新行"}));
    }
    return true;
  });
  ASSERT_TRUE(walked.ok()) << walked.error().text;
  ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());

  // Still usable: the walk shows what was saved, more cells go in, a second save keeps both.
  Walk seen = walk(**wb, 5);
  ASSERT_EQ(seen.size(), 12U);
  EXPECT_EQ(textsOf(seen[1].second), (std::vector<std::string>{"0.29", "3", "Sticker | A (Foil)",
                                                               "下单成功", "{\"id\":\"1\"}"}));
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "D4", "下单失败").ok());
  ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
  wb->reset();

  testxlsx::Rows rows = testxlsx::readFirstSheet(path);
  ASSERT_EQ(rows.size(), 12U);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.29", "3", "Sticker | A (Foil)", "下单成功",
                                               "{\"id\":\"1\"}", "", "Sticker | A (Foil)"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"", "", "", "下单失败", "物品"}));
  EXPECT_EQ(rows[6], (std::vector<std::string>{"2023-03-15", "", "", "前面"}));
  EXPECT_EQ(rows[11], (std::vector<std::string>{"", "", "", "", "新行"}));
  // Parts not written are copied as they were stored.
  const auto after = testxlsx::readZip(path, true);
  for (const char* part : {"xl/workbook.xml", "xl/styles.xml", "[Content_Types].xml"}) {
    EXPECT_EQ(after.at(part), before.at(part)) << part;
  }
}

}  // namespace

namespace {

// Rows hidden as a spreadsheet program hides them (hidden="1" with spans and a custom height,
// hidden="true"), a hidden row without cells, a row after a gap, and enough rows that the walk
// hands them over in several batches: the walk tells each row it hands over whether it is hidden,
// streamed and after readCells alike.
TEST(XlsxRows, HiddenRowsAreToldAsTheyAreHandedOver) {
  constexpr std::size_t rowCount = 1500;
  std::string rows;
  std::vector<bool> hidden(rowCount + 1, false);
  for (std::size_t r = 1; r <= rowCount; ++r) {
    const std::string n = std::to_string(r);
    if (r == 9) {
      rows += "<row r=\"9\" spans=\"1:3\" hidden=\"1\"/>";  // no cells
      continue;
    }
    if (r == 12) {
      continue;  // a gap: handed over as a row without cells
    }
    std::string attributes;
    if (r % 7 == 3) {
      attributes = " spans=\"1:3\" ht=\"0\" hidden=\"1\" customHeight=\"1\"";
      hidden[r] = true;
    } else if (r == 20) {
      attributes = " hidden=\"true\"";
      hidden[r] = true;
    } else if (r == 21) {
      attributes = " hidden=\"0\"";
    }
    rows += "<row r=\"" + n + "\"" + attributes + "><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
  }
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), testxlsx::simpleBook(rows));
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "after readCells" : "streamed");
    if (loaded) {
      ASSERT_TRUE(workbook::readCells(**wb, "订单").ok());
    }
    std::size_t seen = 0;
    std::size_t hiddenSeen = 0;
    util::Status st = workbook::forEachRow(**wb, "订单", 3, [&](size_t index, const Cells&) {
      const bool said = workbook::handedRowHidden(**wb);
      EXPECT_EQ(said, hidden[index + 1]) << "sheet row " << index + 1;
      hiddenSeen += said ? 1 : 0;
      ++seen;
      return true;
    });
    ASSERT_TRUE(st.ok()) << st.error().text;
    EXPECT_EQ(seen, rowCount);
    EXPECT_EQ(hiddenSeen, static_cast<std::size_t>(std::count(hidden.begin(), hidden.end(), true)));
    EXPECT_FALSE(workbook::handedRowHidden(**wb)) << "nothing is handed over after the walk";
  }
}

}  // namespace
