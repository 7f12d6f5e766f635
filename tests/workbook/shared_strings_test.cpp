// Adding texts to the shared-string table: new entries land ahead of the extension list, and
// adding many different texts costs work in proportion to their number.

#include "workbook/detail/shared_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;

const std::string extensionList =
    "<extLst><ext uri=\"{bbe1ea9a-2b4e-4a54-bd6a-5e5ad5f1f3a4}\"><x14:note "
    "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"/></ext></extLst>";

std::string tableWithExtensions() {
  std::string xml = testxlsx::sharedStrings({"<t>单价</t>", "<t>数量</t>", "<t>物品</t>"});
  return xml.insert(xml.rfind("</sst>"), extensionList);
}

// Every reply differs, as real order ids do: each one is a new entry. The steps spent placing
// them must not grow with the table (a walk of the table per entry would be n² steps).
TEST(SharedStrings, DifferentTextsCostStepsInProportionToTheirNumber) {
  workbook::detail::SharedStrings table;
  std::string xml = tableWithExtensions();
  ASSERT_TRUE(
      workbook::detail::loadSharedStrings(table, xml, "t.xlsx", "xl/sharedStrings.xml").ok());
  const std::uint64_t stepsAtLoad = table.placementSteps;
  EXPECT_EQ(stepsAtLoad, 4U);  // three entries and the extension list

  constexpr size_t added = 20000;
  for (size_t i = 0; i < added; ++i) {
    std::string text = "{\"success\":1,\"buy_orderid\":\"" + std::to_string(7000000 + i) + "\"}";
    EXPECT_EQ(workbook::detail::sharedStringIndex(table, text, true), 3 + i);
  }
  EXPECT_EQ(workbook::detail::sharedStringIndex(table, "数量", true), 1U);  // reused, not added
  EXPECT_LE(table.placementSteps, stepsAtLoad + added);
  ASSERT_EQ(table.size(), 3 + added);
  EXPECT_EQ(table.text(3 + added - 1), "{\"success\":1,\"buy_orderid\":\"7019999\"}");

  // The new entries stand after the old ones and before the extension list, which stays last.
  const std::string saved = workbook::detail::serializeSharedStrings(table);
  const std::string last = "<si><t>{\"success\":1,\"buy_orderid\":\"7019999\"}</t></si>";
  EXPECT_NE(saved.find("<si><t>物品</t></si><si><t>{"), std::string::npos);
  EXPECT_NE(saved.find(last + "<extLst>"), std::string::npos) << saved.substr(saved.size() - 300);
  EXPECT_EQ(saved.find("<extLst>"), saved.rfind("<extLst>"));
  // The root's counts, as saved.
  EXPECT_NE(saved.find(" uniqueCount=\"20003\""), std::string::npos);
  EXPECT_NE(saved.find(" count=\"20004\""), std::string::npos);
}

// A save lets go of the index that finds a text's entry; the next text written finds the entries
// as before: a plain loaded text and an added one are reused, a rich-text entry is not.
TEST(SharedStrings, TextsAreReusedAfterTheIndexWasLetGo) {
  workbook::detail::SharedStrings table;
  std::string xml = testxlsx::sharedStrings(
      {"<t>单价</t>", "<r><rPr><b/></rPr><t>粗体</t></r>", "<t>数量</t>", "<t>单价</t>"});
  ASSERT_TRUE(
      workbook::detail::loadSharedStrings(table, xml, "t.xlsx", "xl/sharedStrings.xml").ok());
  EXPECT_EQ(workbook::detail::sharedStringIndex(table, "下单成功", true), 4U);
  const std::vector<std::pair<std::string, size_t>> reused = {
      {"单价", 0}, {"数量", 2}, {"下单成功", 4}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "index kept" : "index let go");
    for (const auto& [text, index] : reused) {
      EXPECT_EQ(workbook::detail::sharedStringIndex(table, text, true), index) << text;
    }
    workbook::detail::releasePlainIndex(table);
  }
  EXPECT_EQ(workbook::detail::sharedStringIndex(table, "粗体", true),
            5U);  // the rich entry is not plain
  EXPECT_EQ(table.size(), 6U);
}

// The same through a saved package: the texts read back, the extension list kept last.
TEST(SharedStrings, SavedTableKeepsItsExtensionListLast) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  std::string rows;
  for (int r = 2; r <= 301; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"C" + std::to_string(r) +
            "\" t=\"s\"><v>2</v></c></row>";
  }
  testxlsx::writeBook(path, testxlsx::simpleBook(rows, tableWithExtensions()));
  {
    auto wb = workbook::openWorkbook(path);
    ASSERT_TRUE(wb.ok()) << wb.error().text;
    for (int r = 2; r <= 301; ++r) {
      ASSERT_TRUE(
          workbook::setCellText(**wb, "订单", "E" + std::to_string(r), "order " + std::to_string(r))
              .ok());
    }
    ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
  }
  testxlsx::Rows read = testxlsx::readFirstSheet(path);
  ASSERT_EQ(read.size(), 301U);
  EXPECT_EQ(read[300], (std::vector<std::string>{"", "", "物品", "", "order 301"}));
  std::string sst = testxlsx::readZip(path).at("xl/sharedStrings.xml");
  EXPECT_NE(sst.find("<si><t>order 301</t></si>" + extensionList.substr(0, 8)), std::string::npos)
      << sst.substr(sst.size() - 400);
}

}  // namespace

namespace {

// The row r of a sheet whose cell C refers to shared string `index`.
std::string sharedCellRow(int r, size_t index) {
  return "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
         "\"><v>0.5</v></c><c r=\"C" + std::to_string(r) + "\" t=\"s\"><v>" +
         std::to_string(index) + "</v></c></row>";
}

}  // namespace

// Tables as spreadsheet programs save them: read in one pass (rich-text runs joined, phonetic
// runs left out, escapes and references decoded), and saved as they were, byte for byte, but for
// the root's counts and the entries added before the root's end (or in an empty root).
TEST(SharedStrings, TablesAsSpreadsheetProgramsSaveThemKeepTheirBytes) {
  const std::string ns = testxlsx::mainNs;
  std::string bigTable = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:sst xmlns:x=\"" + ns +
                         "\" uniqueCount='3000'>";
  for (int i = 0; i < 3000; ++i) {
    bigTable += "<x:si><x:t>条目 " + std::to_string(i) + " &amp; &#x4E2D; more</x:t></x:si>";
  }
  bigTable += "</x:sst>";
  struct Case {
    const char* what;
    std::string table;
    std::string rows;                   // the sheet's rows
    std::vector<std::string> shown;     // the texts of column C, from row 2 on
    std::string savedTable;             // the table after D2 and E2 are written
    std::vector<std::string> openpyxl;  // what openpyxl reads in it, among others
  };
  const std::string excelHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst xmlns=\"" + ns + "\" ";
  const std::string excelItems =
      "<si><t>单价</t><phoneticPr fontId=\"1\" type=\"noConversion\"/></si>"
      "<si><t>下单成功</t></si>"
      "<si><r><rPr><b/><sz val=\"11\"/><rFont val=\"等线\"/><family val=\"3\"/><charset "
      "val=\"134\"/></rPr><t>粗体</t></r><r><rPr><sz val=\"11\"/><rFont val=\"等线\"/></rPr><t "
      "xml:space=\"preserve\"> 普通</t></r><phoneticPr fontId=\"1\" type=\"noConversion\"/></si>"
      "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>a&amp;b_x000D_c</t></si>"
      "<si><t xml:space=\"preserve\"> padded </t></si>";
  const std::string added = "<si><t xml:space=\"preserve\">新回复 </t></si>";
  std::string excelRows;
  for (int i = 0; i < 6; ++i) {
    excelRows += sharedCellRow(i + 2, static_cast<size_t>(i));
  }
  const Case cases[] = {
      {"Excel: a line break after the declaration, rich and phonetic runs",
       excelHead + "count=\"7\" uniqueCount=\"6\">" + excelItems + "</sst>",
       excelRows,
       {"单价", "下单成功", "粗体 普通", "東京", "a&b\rc", " padded "},
       excelHead + "count=\"9\" uniqueCount=\"7\">" + excelItems + added + "</sst>",
       {"\"粗体 普通\"", "\"東京\"", "\"下单成功\", \"新回复 \"]"}},
      {"WPS: an empty table",
       std::string(testxlsx::xmlDecl) + "<sst xmlns=\"" + ns + "\" count=\"0\" uniqueCount=\"0\"/>",
       "<row r=\"2\"><c r=\"A2\"><v>0.5</v></c></row>",
       {""},
       std::string(testxlsx::xmlDecl) + "<sst xmlns=\"" + ns +
           "\" count=\"2\" uniqueCount=\"2\"><si><t>下单成功</t></si>" + added + "</sst>",
       {"[\"0.5\", null, null, \"下单成功\", \"新回复 \"]"}},
      {"prefixed names, single quotes, no count, entries across the pieces inflated",
       bigTable,
       sharedCellRow(2, 0) + sharedCellRow(3, 2999),
       {"条目 0 & 中 more", "条目 2999 & 中 more"},
       bigTable.substr(0, bigTable.size() - 8).replace(bigTable.find("3000"), 4, "3002") +
           "<x:si><x:t>下单成功</x:t></x:si><x:si><x:t xml:space=\"preserve\">新回复 "
           "</x:t></x:si>" +
           "</x:sst>",
       {"\"条目 2999 & 中 more\""}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("t.xlsx");
    testxlsx::writeBook(path, testxlsx::simpleBook(c.rows, c.table));
    {
      auto wb = workbook::openWorkbook(path);
      ASSERT_TRUE(wb.ok()) << wb.error().text;
      std::vector<std::string> shown;
      ASSERT_TRUE(workbook::forEachRow(**wb, "订单", 5, [&](size_t i, const auto& cells) {
                    if (i > 0) {
                      shown.push_back(cells.size() > 2 ? cells[2].text : "");
                    }
                    return true;
                  }).ok());
      EXPECT_EQ(shown, c.shown);
      ASSERT_TRUE(workbook::setCellText(**wb, "订单", "D2", "下单成功").ok());
      ASSERT_TRUE(workbook::setCellText(**wb, "订单", "E2", "新回复 ").ok());
      ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
    }
    EXPECT_EQ(testxlsx::readZip(path).at("xl/sharedStrings.xml"), c.savedTable);
    testxlsx::Rows read = testxlsx::readFirstSheet(path);
    ASSERT_GE(read.size(), 2U);
    EXPECT_EQ(read[1].size(), 5U);
    EXPECT_EQ(read[1].back(), "新回复 ");
    const std::string seen = testxlsx::openpyxlRows(path);
    for (const std::string& text : c.openpyxl) {
      EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen.substr(0, 600);
    }
  }
}
