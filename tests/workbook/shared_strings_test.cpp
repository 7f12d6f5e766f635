// Adding texts to the shared-string table: new entries land ahead of the extension list, and
// adding many different texts costs work in proportion to their number.

#include "workbook/detail/shared_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"
#include "workbook/detail/shared_strings_read.h"
#include "workbook/detail/shared_strings_write.h"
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
