// POSIX only: system error texts, file descriptors and the system Python with openpyxl.
// A workbook written by openpyxl (tests/workbook/fixtures/make_fixtures.py): inline strings, no
// shared-string part, a formula without a stored result, openpyxl's own date format.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;
using testxlsx::Rows;

// Reads one workbook in two ways. The first test checks the texts readFirstSheet gives for it; the
// second copies it to a scratch folder, edits and saves the copy, then compares the package parts
// and lets openpyxl read the cells. The fixture itself is never written, so neither test depends
// on the other.
const std::string fixture = BUYORDERS_SOURCE_DIR "/tests/workbook/fixtures/openpyxl_orders.xlsx";

const std::string listing =
    "https://steamcommunity.com/market/listings/730/AK-47%20%7C%20Redline%20%28Field-Tested%29";

TEST(OpenpyxlFixture, ReadsAsDisplayed) {
  std::string error;
  // Texts follow each cell's number format: the stored 0.125 in A5 reads as 13%. B4 holds =B3*2
  // with no result, so it reads as empty.
  EXPECT_EQ(testxlsx::readFirstSheet(fixture, &error),
            (Rows{{"单价", "数量", "物品", "状态", "结果"},
                  {"0.50", "1,000", listing},
                  {"0.29", "3", "Sticker | Crown (Foil)", "下单成功", "{\"success\":1}"},
                  {"2023-03-01 09:30:00", "", " padded "},
                  {"13%", "2"}}));
  EXPECT_EQ(error, "");
}

TEST(OpenpyxlFixture, WrittenBackOpenpyxlReadsOurTexts) {
  ScratchDir dir;
  std::string path = dir.file("配置表.xlsx");
  std::filesystem::copy_file(fixture, path);
  auto before = testxlsx::readZip(path, true);
  {
    auto wb = workbook::openWorkbook(path);
    ASSERT_TRUE(wb.ok()) << wb.error().text;
    for (auto [cell, text] : std::vector<std::pair<const char*, const char*>>{
             {"D2", "下单成功"},
             {"E2", "{\"success\":1,\"buy_orderid\":\"9\"}"},
             {"D4", "下单失败"},
             {"E4", " spaced\n"},
             {"D5", ""},
             {"E5", ""}}) {
      ASSERT_TRUE(workbook::setCellText(**wb, "订单", cell, text).ok());
    }
    ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
  }
  auto after = testxlsx::readZip(path, true);
  for (const auto& [name, raw] : before) {
    // New texts change the sheet, and the added shared-string part has to be declared in the
    // relationships and content types.
    if (name != "xl/worksheets/sheet1.xml" && name != "xl/_rels/workbook.xml.rels" &&
        name != "[Content_Types].xml") {
      // A part lost in the save gives an empty value here, which differs from any non-empty
      // original.
      EXPECT_EQ(after[name], raw) << name;
    }
  }
  EXPECT_EQ(after.count("xl/sharedStrings.xml"), 1u);
  // openpyxl gives stored values, so 1,000 is 1000 here. Cells set to "" come back as "", while
  // the untouched C5 is null.
  EXPECT_EQ(
      testxlsx::openpyxlRows(path),
      "[\"单价\", \"数量\", \"物品\", \"状态\", \"结果\"]\n"
      "[\"0.5\", \"1000\", \"" +
          listing +
          "\", \"下单成功\", \"{\\\"success\\\":1,\\\"buy_orderid\\\":\\\"9\\\"}\"]\n"
          "[\"0.29\", \"3\", \"Sticker | Crown (Foil)\", \"下单成功\", \"{\\\"success\\\":1}\"]\n"
          "[\"2023-03-01 09:30:00\", \"=B3*2\", \" padded \", \"下单失败\", \" spaced\\n\"]\n"
          "[\"0.125\", \"2\", null, \"\", \"\"]\n");
}

}  // namespace
