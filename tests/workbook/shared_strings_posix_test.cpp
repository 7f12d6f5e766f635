// Shared-string tables as spreadsheet programs save them, read by the walk and saved byte for
// byte; the saved workbook is read back by openpyxl (Python), so these run on POSIX only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

using testsupport::ScratchDir;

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
