// Worksheets laid out so that the whole-sheet read and the walk would read different rows are
// refused when the workbook opens, by kind, naming the sheet, the file untouched; the layouts
// both read alike open as before.

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;
using testxlsx::Rows;

// Puts the unprefixed element names of sheetXml into the main spreadsheet namespace.
const std::string ns = std::string("xmlns=\"") + testxlsx::mainNs + "\"";
// The heading is an inline string because the books built here set no shared-string table for a
// cell to point into.
const std::string header =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>单价</t></is></c></row>";
// With the header as row 1, row2 and row4 leave row 3 absent: in order they make a gap, and
// swapped they make a row out of order.
const std::string row2 = "<row r=\"2\"><c r=\"A2\"><v>0.5</v></c></row>";
const std::string row4 = "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row>";

// Adds nothing around the children but the declaration and the root element. A case brings its own
// sheetData and can therefore leave it out, repeat it or set rows beside it.
std::string sheetXml(const std::string& children) {
  return std::string(testxlsx::xmlDecl) + "<worksheet " + ns + ">" + children + "</worksheet>";
}

struct LayoutCase {
  const char* what;
  std::string xml;
  // Read only by the refusal test. The layouts that open pass nullptr, so it must not be appended
  // to a string or streamed there.
  const char* fault;  // what the refusal says is wrong
};

// Each layout refused: the kind sheetLayout, the sheet named, the file byte for byte as it was,
// in the first sheet and in a later one.
TEST(XlsxSheetLayout, LayoutsReadTwoWaysAreRefusedOnOpen) {
  // A row without a number takes the one after the row before it. In the last case the header is
  // row 1, the bare row becomes row 2, and row2 then repeats that number. In the out-of-order case
  // the rows come as 1, 4, 2, and the message names the late row first, then the row it follows.
  // The prefixed case shows that x:sheetData counts as sheetData too.
  const LayoutCase cases[] = {
      {"an empty sheetData before the views, the rows in a second one",
       sheetXml("<sheetPr/><sheetData/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>" +
                header + row2 + "</sheetData>"),
       "它有不止一个 sheetData"},
      {"rows split over two sheetData",
       sheetXml("<sheetData>" + header + "</sheetData><sheetData>" + row2 + "</sheetData>"),
       "它有不止一个 sheetData"},
      {"two sheetData in a prefixed namespace",
       std::string(testxlsx::xmlDecl) + "<x:worksheet xmlns:x=\"" + testxlsx::mainNs +
           "\"><x:sheetData/><x:sheetData/></x:worksheet>",
       "它有不止一个 sheetData"},
      {"two cols",
       sheetXml("<cols><col min=\"1\" max=\"1\" style=\"1\"/></cols><cols><col min=\"2\" "
                "max=\"2\" style=\"1\"/></cols><sheetData>" +
                header + "</sheetData>"),
       "它有不止一个 cols"},
      {"cols after sheetData",
       sheetXml("<sheetData>" + header + row2 + "</sheetData><cols><col min=\"4\" max=\"5\" " +
                "style=\"1\"/></cols>"),
       "它的 cols 在 sheetData 之后"},
      {"a row before sheetData", sheetXml(row4 + "<sheetData>" + header + "</sheetData>"),
       "它有行在 sheetData 之外"},
      {"a row after sheetData", sheetXml("<sheetData>" + header + "</sheetData>" + row4),
       "它有行在 sheetData 之外"},
      {"rows and no sheetData", sheetXml(header + row2), "它有行在 sheetData 之外"},
      {"a row out of order", sheetXml("<sheetData>" + header + row4 + row2 + "</sheetData>"),
       "第 2 行排在第 4 行之后"},
      {"a row given twice", sheetXml("<sheetData>" + header + row2 + row2 + "</sheetData>"),
       "第 2 行出现了不止一次"},
      {"a numbered row again after one without a number",
       sheetXml("<sheetData>" + header + "<row><c><v>2</v></c></row>" + row2 + "</sheetData>"),
       "第 2 行出现了不止一次"},
  };
  for (const LayoutCase& c : cases) {
    // The second pass puts a well-formed sheet in front, which fails if opening checks the first
    // sheet alone or names the wrong one.
    for (const bool later : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (later ? ", in the second sheet" : ""));
      ScratchDir dir;
      const std::string path = dir.file("配置表.xlsx");
      testxlsx::Book book;
      if (later) {
        book.sheets.push_back({"订单", testxlsx::worksheet(header + row2), "", false});
      }
      book.sheets.push_back({"坏表", c.xml, "", false});
      testxlsx::writeBook(path, book);
      // Taken after writeBook and before the open, so that the comparison at the end covers
      // whatever opening does to the file.
      const std::string before = dir.read("配置表.xlsx");

      // No cells are read or walked here: the refusal has to come from the open itself.
      auto opened = workbook::openWorkbook(path);
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error().kind, util::ErrorKind::sheetLayout) << opened.error().text;
      // The whole message is compared, so a change of its wording has to be made here too. For two
      // cols it ends in （它有不止一个 cols）, after the path and the name 坏表.
      EXPECT_EQ(opened.error().text, "工作簿 " + path +
                                         " 中的工作表“坏表”：工作表结构异常，请用 Excel "
                                         "打开后另存为再运行（" +
                                         c.fault + "）");
      EXPECT_EQ(dir.read("配置表.xlsx"), before);
    }
  }
}

// Layouts both readers read alike open, and the walk shows what readCells shows.
TEST(XlsxSheetLayout, LayoutsReadOneWayOpen) {
  // In the first case the bare row follows row 2 and becomes row 3, so row4 still comes in order;
  // row 5 is a gap and row 6 has no cells. In the last case the row, sheetData and cols inside
  // extLst are not children of the worksheet or its sheetData, so they count neither as repeated
  // nor as misplaced, and the stray x between two rows does no harm.
  const LayoutCase cases[] = {
      {"cols before sheetData, rows with gaps and without numbers",
       sheetXml("<sheetPr/><dimension ref=\"A1:A5\"/><cols><col min=\"1\" max=\"1\"/></cols>"
                "<sheetData>" +
                header + row2 + "<row><c><v>3</v></c></row>" + row4 +
                "<row r=\"6\"/></sheetData><mergeCells count=\"0\"/>"),
       nullptr},
      {"no sheetData", sheetXml("<sheetPr/><pageMargins left=\"0.7\"/>"), nullptr},
      {"elements named row and sheetData below other elements",
       sheetXml("<sheetData>" + header + "<x/>" + row2 +
                "</sheetData><extLst><ext uri=\"u\"><row r=\"1\"/><sheetData/><cols/></ext>"
                "</extLst>"),
       nullptr},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("配置表.xlsx");
    testxlsx::Book book;
    book.sheets.push_back({"订单", c.xml, "", false});
    testxlsx::writeBook(path, book);
    auto opened = workbook::openWorkbook(path);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    auto cells = workbook::readCells(**opened, "订单");
    ASSERT_TRUE(cells.ok()) << cells.error().text;
    Rows read;
    for (const auto& row : *cells) {
      // Added before the cells are looked at, so a row without cells keeps its place and later
      // rows are compared at the right index.
      read.emplace_back();
      for (const workbook::CellValue& cell : row) {
        read.back().push_back(cell.text);
      }
    }
    // A second open gives walkRows a workbook on which readCells has not run, so the two results
    // come from separate reads of the file.
    auto again = workbook::openWorkbook(path);
    ASSERT_TRUE(again.ok()) << again.error().text;
    auto walked = testxlsx::walkRows(**again, "订单");
    ASSERT_TRUE(walked.ok()) << walked.error().text;
    // Compares the number of rows, the length of each row and the texts, but not numbers or date
    // flags.
    EXPECT_EQ(*walked, read);
  }
}

}  // namespace
