// POSIX only: system error texts, file descriptors and the system Python with openpyxl.
// Setting cell texts and saving, checked on the saved package and with openpyxl: the texts and
// their shared strings, styles, formulas and their calculation chain, cell errors.

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"
#include "xlsx_write_util.h"

namespace {

using namespace testxlsx;
using testsupport::ScratchDir;

// The book starts with two table entries, and D2 points at index 1. Writing a text already in the
// table reuses its index, so D2 ends at 0. The other three texts are new, which makes five unique
// entries. The entry no cell points at any more stays in the table.
TEST(XlsxWrite, TextsGoThroughTheSharedStringTable) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(
      path, testxlsx::simpleBook(header + "<row r=\"2\"><c r=\"A2\"><v>0.29</v></c>"
                                          "<c r=\"D2\" t=\"s\"><v>1</v></c></row>",
                                 testxlsx::sharedStrings({"<t>下单成功</t>", "<t>旧</t>"})));
  // E2 has outer spaces that XML readers may drop, D3 is an empty text, and E3 mixes a control
  // character, a carriage return, a byte that is not valid UTF-8 and a literal that looks like an
  // escape. The z after \x01 also ends the hex escape, which would swallow a following hex digit.
  writeCells(path, {{"D2", "下单成功"},
                    {"E2", " {\"success\":1} "},
                    {"D3", ""},
                    {"E3", "a\x01z\rb\xFF_x0041_"}});

  std::string sheet = partOf(path, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(contains(sheet, "<c r=\"D2\" t=\"s\"><v>0</v></c>")) << sheet;  // reused
  std::string sst = partOf(path, "xl/sharedStrings.xml");
  // Quotes in element text may be escaped or left bare; both are the same XML, so either form
  // passes.
  EXPECT_TRUE(contains(sst, "<t xml:space=\"preserve\"> {&quot;success&quot;:1} </t>") ||
              contains(sst, "<t xml:space=\"preserve\"> {\"success\":1} </t>"))
      << sst;
  // Characters that XML cannot carry unchanged become _xHHHH_, and the bad byte becomes U+FFFD.
  // The underscore of the literal _x0041_ is itself escaped as _x005F_, otherwise a reader would
  // decode the text to "A".
  EXPECT_TRUE(contains(sst, "<t>a_x0001_z_x000D_b\xEF\xBF\xBD_x005F_x0041_</t>")) << sst;
  // Two entries from the start plus those for E2, D3 and E3: the empty text takes an entry too.
  EXPECT_TRUE(contains(sst, "uniqueCount=\"5\"")) << sst;

  // Reading back undoes the escapes, so \x01 and \r return as they were set; only the invalid byte
  // stays replaced.
  EXPECT_EQ(testxlsx::readFirstSheet(path),
            (Rows{{"price"},
                  {"0.29", "", "", "下单成功", " {\"success\":1} "},
                  {"", "", "", "", "a\x01z\rb\xEF\xBF\xBD_x0041_"}}));
  std::string seen = testxlsx::openpyxlRows(path);
  EXPECT_TRUE(contains(seen, "[\"0.29\", null, null, \"下单成功\", \" {\\\"success\\\":1} \"]"))
      << seen;
}

// A written cell keeps its own style; a new cell takes the row's style if the row has
// customFormat, else that of its column, else none.
TEST(XlsxWrite, StyleKeptOrTakenFromRowThenColumns) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::Book book =
      testxlsx::simpleBook(header +
                           "<row r=\"2\"><c r=\"D2\" s=\"2\"><v>1</v></c></row>"
                           "<row r=\"3\" s=\"3\" customFormat=\"1\"><c r=\"A3\"><v>1</v></c></row>"
                           "<row r=\"4\" s=\"3\"><c r=\"A4\"><v>1</v></c></row>");
  // The sheet XML is replaced to add column definitions: columns 1 to 3 have no style, columns 4
  // and 5 have style 4.
  book.sheets[0].xml = testxlsx::worksheet(
      header +
          "<row r=\"2\"><c r=\"D2\" s=\"2\"><v>1</v></c></row>"
          "<row r=\"3\" s=\"3\" customFormat=\"1\"><c r=\"A3\"><v>1</v></c></row>"
          "<row r=\"4\" s=\"3\"><c r=\"A4\"><v>1</v></c></row>",
      "<cols><col min=\"1\" max=\"3\" width=\"9\" customWidth=\"1\"/>"
      "<col min=\"4\" max=\"5\" width=\"20\" style=\"4\" customWidth=\"1\"/></cols>");
  book.styles = testxlsx::styles({}, {0, 0, 2, 3, 49});
  testxlsx::writeBook(path, book);
  writeCells(path, {{"D2", "a"}, {"D3", "b"}, {"D4", "c"}, {"D6", "d"}, {"F2", "e"}});
  std::string sheet = partOf(path, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(contains(sheet, "<c r=\"D2\" s=\"2\" t=\"s\">")) << sheet;
  EXPECT_TRUE(contains(sheet, "<c r=\"D3\" s=\"3\" t=\"s\">")) << sheet;
  // Row 4 has s="3" but no customFormat, so its style does not count and column D's style 4
  // applies.
  EXPECT_TRUE(contains(sheet, "<c r=\"D4\" s=\"4\" t=\"s\">")) << sheet;
  // Row 6 does not exist before the write, so only the column can give a style.
  EXPECT_TRUE(contains(sheet, "<c r=\"D6\" s=\"4\" t=\"s\">")) << sheet;
  // F is column 6, past the styled range that ends at 5, so the cell gets no s attribute.
  EXPECT_TRUE(contains(sheet, "<c r=\"F2\" t=\"s\">")) << sheet;
  testxlsx::openpyxlRows(path);
}

TEST(XlsxWrite, MissingRowsAndCellsAreCreatedInOrder) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(
      path, testxlsx::simpleBook(
                header + "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"F2\"><v>6</v></c></row>"
                         "<row r=\"8\"><c r=\"A8\"><v>8</v></c></row>"));
  // The cells are set out of sheet order on purpose: E5 before D5, and D2 after row 5. D2 must
  // land between A2 and F2, row 5 before row 8, and row 9 at the end.
  writeCells(path, {{"E5", "e5"}, {"D5", "d5"}, {"D2", "d2"}, {"E9", "e9"}});
  std::string sheet = partOf(path, "xl/worksheets/sheet1.xml");
  std::vector<std::string> order = {"r=\"A2\"", "r=\"D2\"", "r=\"F2\"", "r=\"D5\"",
                                    "r=\"E5\"", "r=\"A8\"", "r=\"E9\""};
  size_t at = 0;
  for (const auto& ref : order) {
    size_t found = sheet.find(ref);
    // This has to stop the test: npos stored in the running position would make the later
    // comparisons meaningless.
    ASSERT_NE(found, std::string::npos) << ref;
    EXPECT_GT(found, at) << ref << " out of order in " << sheet;
    at = found;
  }
  // Rows 3, 4, 6 and 7 are not in the sheet, yet the reader returns them as empty rows, so a row's
  // index stays its number minus one.
  EXPECT_EQ(testxlsx::readFirstSheet(path), (Rows{{"price"},
                                                  {"2", "", "", "d2", "", "6"},
                                                  {},
                                                  {},
                                                  {"", "", "", "d5", "e5"},
                                                  {},
                                                  {},
                                                  {"8"},
                                                  {"", "", "", "", "e9"}}));
  std::string seen = testxlsx::openpyxlRows(path);
  // The trailing null is column F: F2 makes the sheet six columns wide.
  EXPECT_TRUE(contains(seen, "[null, null, null, \"d5\", \"e5\", null]")) << seen;
}

// D2 holds the text of a formula shared by D2:D4. Overwriting it leaves D3 and D4 without a
// source, so they lose their formulas too and keep their last values, 4 and "x". F2 is outside the
// group and keeps its formula.
TEST(XlsxWrite, FormulasAndTheirCalcChainEntriesAreRemoved) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::Book book;
  book.sheets.push_back(
      {"订单",
       testxlsx::worksheet(
           header +
           "<row r=\"2\"><c r=\"A2\"><v>1</v></c>"
           "<c r=\"D2\"><f t=\"shared\" ref=\"D2:D4\" si=\"0\">A2*2</f><v>2</v></c>"
           "<c r=\"E2\"><f>1+1</f><v>2</v></c><c r=\"F2\"><f>A2</f><v>1</v></c></row>"
           "<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"D3\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
           "</row>"
           "<row r=\"4\"><c r=\"D4\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>x</v></c></row>"),
       "", false});
  // The second sheet also has a formula in D2, so an entry of the chain must be matched by sheet
  // as well as by cell name.
  book.sheets.push_back(
      {"Other", testxlsx::worksheet("<row r=\"2\"><c r=\"D2\"><f>1+2</f><v>3</v></c></row>"), "",
       false});
  // An entry without i belongs to the sheet of the entry before it. Once D2, D3, D4 and E2 are
  // gone, F2 has lost the entry it took i="1" from and must carry it itself.
  book.calcChain = std::string(testxlsx::xmlDecl) + "<calcChain xmlns=\"" + testxlsx::mainNs +
                   "\"><c r=\"D2\" i=\"1\"/><c r=\"D3\"/><c r=\"D4\"/><c r=\"E2\"/>"
                   "<c r=\"F2\"/><c r=\"D2\" i=\"2\"/></calcChain>";
  testxlsx::writeBook(path, book);
  std::string otherBefore = partOf(path, "xl/worksheets/sheet2.xml");

  writeCells(path, {{"D2", "ok"}, {"E2", "reply"}});
  std::string sheet = partOf(path, "xl/worksheets/sheet1.xml");
  // Written cells are marked t="s", so the word "shared" could only come from a formula left
  // behind.
  EXPECT_FALSE(contains(sheet, "shared")) << sheet;
  EXPECT_TRUE(contains(sheet, "<c r=\"D3\"><v>4</v></c>")) << sheet;
  EXPECT_TRUE(contains(sheet, "<c r=\"F2\"><f>A2</f><v>1</v></c>")) << sheet;
  // Declaration and root with nothing between, as the part is written back.
  EXPECT_EQ(partOf(path, "xl/calcChain.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><calcChain xmlns=\"" +
                std::string(testxlsx::mainNs) +
                "\"><c r=\"F2\" i=\"1\"/><c r=\"D2\" i=\"2\"/></calcChain>");
  EXPECT_EQ(partOf(path, "xl/worksheets/sheet2.xml"), otherBefore);
  EXPECT_EQ(
      testxlsx::readFirstSheet(path),
      (Rows{{"price"}, {"1", "", "", "ok", "reply", "1"}, {"2", "", "", "4"}, {"", "", "", "x"}}));
  std::string seen = testxlsx::openpyxlRows(path);
  EXPECT_TRUE(contains(seen, "[\"2\", null, null, \"4\", null, null]")) << seen;
  EXPECT_TRUE(contains(seen, "[null, null, null, \"x\", null, null]")) << seen;
}

// The chain's only entry is the overwritten D2. The part then goes together with its relationship
// and content type, since either one left alone would name a part that is not in the package.
TEST(XlsxWrite, EmptiedCalcChainIsRemovedWithItsReferences) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::Book book =
      testxlsx::simpleBook(header + "<row r=\"2\"><c r=\"D2\"><f>1+1</f><v>2</v></c></row>",
                           testxlsx::sharedStrings({"<t>x</t>"}));
  book.calcChain = std::string(testxlsx::xmlDecl) + "<calcChain xmlns=\"" + testxlsx::mainNs +
                   "\"><c r=\"D2\" i=\"1\"/></calcChain>";
  testxlsx::writeBook(path, book);
  writeCells(path, {{"D2", "done"}});
  auto names = testxlsx::zipNames(path);
  EXPECT_EQ(std::count(names.begin(), names.end(), "xl/calcChain.xml"), 0);
  EXPECT_FALSE(contains(partOf(path, "xl/_rels/workbook.xml.rels"), "calcChain"));
  EXPECT_FALSE(contains(partOf(path, "[Content_Types].xml"), "calcChain"));
  // Removing one content type must leave the others in place.
  EXPECT_TRUE(contains(partOf(path, "[Content_Types].xml"), "sharedStrings"));
  std::string seen = testxlsx::openpyxlRows(path);
  EXPECT_TRUE(contains(seen, "[null, null, null, \"done\"]")) << seen;
}

TEST(XlsxWrite, SharedStringPartCreatedWhenMissing) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(path, testxlsx::simpleBook(header));
  writeCells(path, {{"D2", "下单失败"}, {"E2", "{\"success\":8}"}});
  // The relationship target is relative to the folder of workbook.xml, while the content type
  // names the part from the package root.
  EXPECT_TRUE(contains(partOf(path, "xl/_rels/workbook.xml.rels"),
                       "relationships/sharedStrings\" Target=\"sharedStrings.xml\""));
  EXPECT_TRUE(contains(partOf(path, "[Content_Types].xml"),
                       "<Override PartName=\"/xl/sharedStrings.xml\" "
                       "ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\""));
  EXPECT_EQ(testxlsx::readFirstSheet(path),
            (Rows{{"price"}, {"", "", "", "下单失败", "{\"success\":8}"}}));
  std::string seen = testxlsx::openpyxlRows(path);
  EXPECT_TRUE(contains(seen, "[null, null, null, \"下单失败\", \"{\\\"success\\\":8}\"]")) << seen;
}

// The limit of 32767 is counted in bytes: the first text loses its final y. In the second, 中 would
// need three bytes from 32767 on, so it is dropped whole and 32766 bytes remain.
TEST(XlsxWrite, LongTextIsCutAtACharacterBoundary) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(path, testxlsx::simpleBook(header));
  std::string exact(32767, 'x');
  std::string split = std::string(32766, 'a') + "中文";  // 中 spans bytes 32767-32769
  writeCells(path, {{"D2", exact + "y"}, {"E2", split}});
  Rows rows = testxlsx::readFirstSheet(path);
  // The size checks stop the test before rows[1][3] and rows[1][4] could be read out of range.
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 5u);
  EXPECT_EQ(rows[1][3], exact);
  EXPECT_EQ(rows[1][4], std::string(32766, 'a'));
  testxlsx::openpyxlRows(path);
}

TEST(XlsxWrite, CellErrors) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(path, testxlsx::simpleBook(header));
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok());
  // Row numbers start at 1, so D0 is refused as a name before any cell is touched.
  EXPECT_EQ(workbook::setCellText(**wb, "订单", "D0", "x").error().text,
            "invalid cell name \"D0\"");
  EXPECT_EQ(workbook::setCellText(**wb, "nope", "D2", "x").error().text,
            "sheet nope does not exist");
  // The empty name has a message of its own, chosen by the name alone: this workbook does list a
  // sheet.
  EXPECT_EQ(workbook::setCellText(**wb, "", "D2", "x").error().text,
            "the sheet name is empty: the workbook lists no sheet");
}

}  // namespace
