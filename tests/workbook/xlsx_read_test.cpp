// Reading a sheet's rows as displayed texts, from real .xlsx packages.

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "workbook/detail/number_format.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;
using testxlsx::Rows;

// Cell styles of the display table: style index -> number format id.
const std::vector<int> tableFormats = {0,  1,  2,  3,   4,  9,  10,  11, 37,  38, 39,
                                       40, 48, 49, 164, 14, 22, 165, 20, 166, 167};
// The quotes are written as &quot; because a format code sits inside an XML attribute. Cells reach
// these formats through their place in tableFormats, not through the id: 164 is style 14, 165 is
// style 17, 166 is style 19 and 167 is style 20.
const std::map<int, std::string> customFormats = {
    {164, "&quot;$&quot;#,##0.00"}, {165, "yyyy/mm/dd hh:mm"}, {166, "0.0%"}, {167, "[h]:mm:ss"}};

// One line of the table, turned into a sheet row with a single cell in column A. The last two
// fields have defaults, so cases for text, booleans and errors can leave them out.
struct DisplayCase {
  // Content alone is written whole, as in <v>5</v>. A text that begins with t= must leave off its
  // final '>', because the loop that builds the row adds it.
  const char* cell;  // the <c> element's attributes and content, without r
  // An index into tableFormats, not a number format id: style 15 selects format 14.
  int style;
  const char* shown;
  // Left empty for cells typed as text, boolean or error, and for a damaged number, even when the
  // shown text looks numeric. The t="str" formula shows 0.50 without a number, while the same
  // formula without a type carries 0.5.
  std::optional<double> number = std::nullopt;  // the stored value of a numeric cell
  // Follows the date format more than the text shown: -1 in style 15 is still flagged although it
  // appears as "-1", while the text "abc" in the same style is not.
  bool dateTime = false;
};

// Each cell through readCells (text, stored number, date flag) and through the walk (the same
// texts).
TEST(XlsxRead, EachNumberFormatShowsItsText) {
  // Halves round away from zero, as 2.5 to 3 and -2.5 to -3. Rounding goes by the decimal digits:
  // 1.005 is held in binary as slightly less, yet must show 1.01. A result that rounds to zero
  // loses its sign, so -0.001 gives 0.00. Every case needs a non-empty text, since trailing empty
  // rows are cut and the row counts below would no longer match.
  const DisplayCase cases[] = {
      {"<v>0.29</v>", 0, "0.29", 0.29},
      {"<v>5</v>", 0, "5", 5},
      {"<v>0.30000000000000004</v>", 0, "0.3", 0.30000000000000004},
      {"<v>1E+20</v>", 0, "1E+20", 1e20},
      {"<v>123456789012345678</v>", 0, "1.23456789012346E+17", 123456789012345678.0},
      {"<v>1.2345678901234567E-7</v>", 0, "1.23456789012346E-07", 1.2345678901234567E-7},
      {"<v>0.0000001</v>", 0, "0.0000001", 1e-7},
      {"<v>-0.25</v>", 0, "-0.25", -0.25},
      {"<v>2.5</v>", 1, "3", 2.5},
      {"<v>-2.5</v>", 1, "-3", -2.5},
      {"<v>0.5</v>", 2, "0.50", 0.5},
      {"<v>1.005</v>", 2, "1.01", 1.005},
      {"<v>-0.001</v>", 2, "0.00", -0.001},
      {"<v>1234.5</v>", 2, "1234.50", 1234.5},
      {"<v>1000</v>", 3, "1,000", 1000},
      {"<v>1234567.5</v>", 3, "1,234,568", 1234567.5},
      {"<v>-999.5</v>", 3, "-1,000", -999.5},
      {"<v>1234.5</v>", 4, "1,234.50", 1234.5},
      {"<v>-1234567.891</v>", 4, "-1,234,567.89", -1234567.891},
      {"<v>999.999</v>", 4, "1,000.00", 999.999},
      {"<v>0.5</v>", 4, "0.50", 0.5},
      {"<v>0.29</v>", 5, "29%", 0.29},
      {"<v>0.2945</v>", 6, "29.45%", 0.2945},
      {"<v>0.29</v>", 7, "2.90E-01", 0.29},
      {"<v>12345</v>", 7, "1.23E+04", 12345},
      {"<v>9.999</v>", 7, "1.00E+01", 9.999},
      {"<v>0</v>", 7, "0.00E+00", 0},
      {"<v>1234</v>", 8, "1,234 ", 1234},
      {"<v>-1234</v>", 8, "(1,234)", -1234},
      {"<v>1234.4</v>", 9, "1,234 ", 1234.4},
      {"<v>1234.5</v>", 10, "1,234.50 ", 1234.5},
      {"<v>-0.5</v>", 11, "(0.50)", -0.5},
      {"<v>0.29</v>", 12, "2.90E-01", 0.29},
      {"<v>12</v>", 13, "12", 12},
      {"<v>0.29</v>", 14, "0.29", 0.29},  // custom currency code keeps the number
      {"<v>1000</v>", 14, "1000", 1000},
      {"<v>44986</v>", 15, "2023-03-01", 44986, true},
      {"<v>44986.395833333336</v>", 16, "2023-03-01 09:30:00", 44986.395833333336, true},
      {"<v>60</v>", 17, "1900-02-29 00:00:00", 60, true},  // the 1900 system's leap day
      {"<v>61</v>", 15, "1900-03-01", 61, true},
      {"<v>59</v>", 15, "1900-02-28", 59, true},
      {"<v>1</v>", 15, "1900-01-01", 1, true},
      {"<v>0</v>", 15, "1900-01-00", 0, true},
      {"<v>2958465</v>", 15, "9999-12-31", 2958465, true},
      {"<v>0.5</v>", 18, "12:00:00", 0.5, true},
      {"<v>-1</v>", 15, "-1", -1, true},          // no date before the epoch
      {"<v>1.5</v>", 20, "36:00:00", 1.5, true},  // elapsed hours
      {"<v>0.125</v>", 19, "0.125", 0.125},
      {"<v>abc</v>", 15, "abc"},        // a damaged number is shown as stored
      {"t=\"s\"><v>0</v", 3, "1,000"},  // a text that reads as a number is formatted too
      {"t=\"s\"><v>0</v", 15, "1902-09-26", std::nullopt, true},
      {"t=\"s\"><v>1</v", 3, "abc"},
      {"t=\"s\"><v>1</v", 15, "abc"},
      {"t=\"str\"><f>A1*2</f><v>0.5</v", 2, "0.50"},
      {"<f>A1*2</f><v>0.5</v>", 2, "0.50", 0.5},  // a formula's numeric result
      {"t=\"b\"><v>1</v", 0, "TRUE"},
      {"t=\"b\"><v>0</v", 0, "FALSE"},
      {"t=\"e\"><v>#N/A</v", 0, "#N/A"},
      {"t=\"inlineStr\"><is><t>inline</t></is", 0, "inline"},
  };
  std::string sheetData;
  int row = 0;
  for (const DisplayCase& c : cases) {
    // Rows count from 1 while the table counts from 0, so case i lands in row i + 1 and is read
    // back at index i.
    ++row;
    std::string cell = c.cell;
    // Tells the two spellings apart: text starting with t= still belongs inside the opening tag,
    // anything else comes after it.
    bool attrs = cell.rfind("t=", 0) == 0;
    // For the first case this gives <c r="A1" s="0"><v>0.29</v></c>. For a shared string in style
    // 3 the attribute is joined on, giving s="3" t="s"><v>0</v></c>, with the last '>' of </v>
    // supplied here.
    sheetData += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) +
                 "\" s=\"" + std::to_string(c.style) + "\"" +
                 (attrs ? " " + cell + ">" : ">" + cell) + "</c></row>";
  }
  // The t="s" cases refer to these by position: 0 is "1000", which can be formatted as a number or
  // a date, and 1 is "abc", which cannot.
  testxlsx::Book book =
      testxlsx::simpleBook(sheetData, testxlsx::sharedStrings({"<t>1000</t>", "<t>abc</t>"}));
  book.styles = testxlsx::styles(customFormats, tableFormats);
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  auto cells = workbook::readCells(**wb, "订单");
  ASSERT_TRUE(cells.ok()) << cells.error().text;
  // Must stop the test on a mismatch, because the loop below uses the same index for both the
  // cells and the cases.
  ASSERT_EQ(cells->size(), std::size(cases));
  for (size_t i = 0; i < cells->size(); ++i) {
    const DisplayCase& c = cases[i];
    ASSERT_EQ((*cells)[i].size(), 1u) << c.cell;
    const workbook::CellValue& got = (*cells)[i][0];
    EXPECT_EQ(got.text, c.shown) << c.cell << " style " << c.style;
    // Compared exactly, so the stored value must not be rounded along with its text:
    // 0.30000000000000004 shows as 0.3 but keeps its full value here.
    EXPECT_EQ(got.number, c.number) << c.cell << " style " << c.style;
    EXPECT_EQ(got.dateTime, c.dateTime) << c.cell << " style " << c.style;
  }
  // Opens the file afresh and goes through forEachRow, so the two ways of reading are held to the
  // same texts.
  Rows rows = testxlsx::readFirstSheet(dir.file("t.xlsx"));
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], std::vector<std::string>{cases[i].shown}) << cases[i].cell;
  }
}

// Serials in this system lie 1462 days below those of the 1900 system: 43524 + 1462 = 44986, which
// the table above also shows as 2023-03-01. Serial 0 is a real date here, unlike 1900-01-00 there.
TEST(XlsxRead, Date1904System) {
  testxlsx::Book book = testxlsx::simpleBook(
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43524</v></c><c r=\"B1\" s=\"1\"><v>0</v></c></row>");
  book.styles = testxlsx::styles({}, {0, 14});
  book.workbookPr = "<workbookPr date1904=\"1\"/>";
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("t.xlsx")), (Rows{{"2023-03-01", "1904-01-01"}}));
}

// Calls the formatter directly, without a package. Text keeps at most 15 significant digits, so
// 0.1 + 0.2 becomes 0.3 and 2/3 ends in a rounded 7. The 15-digit integer stays plain while 1e15,
// with 16 digits, takes an exponent. Negative zero loses its sign.
TEST(XlsxRead, CanonicalNumberText) {
  const std::pair<double, const char*> cases[] = {
      {0.29, "0.29"},
      {5, "5"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {1e20, "1E+20"},
      {1e15, "1E+15"},
      {123456789012345, "123456789012345"},
      {1e-5, "0.00001"},
      {-1.5e-10, "-0.00000000015"},
      {2.0 / 3, "0.666666666666667"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(workbook::detail::canonicalNumberText(value), text) << value;
  }
}

// The runs of a rich string are joined, and the phonetic reading in rPh is left out. Escapes are
// decoded in one pass: _x000D_ becomes a carriage return, and _x005F_ becomes an underscore whose
// result, _x0041_, must not be decoded again into "A".
TEST(XlsxRead, StringsRichTextAndPhoneticRunsAndEscapes) {
  std::string sst = testxlsx::sharedStrings({
      "<t>plain</t>",
      "<r><rPr><b/></rPr><t>AK-47 | </t></r><r><t xml:space=\"preserve\">Redline </t></r>",
      "<t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/>",
      "<t>a_x000D_b_x005F_x0041_</t>",
      "<t xml:space=\"preserve\">  </t>",
  });
  // A1 to E1 name the shared strings 0 to 4 in order; F1 carries its own two runs, to be joined in
  // the same way.
  std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
      "<c r=\"E1\" t=\"s\"><v>4</v></c>"
      "<c r=\"F1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c></row>";
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), testxlsx::simpleBook(data, sst));
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("t.xlsx")),
            (Rows{{"plain", "AK-47 | Redline ", "東京", "a\rb_x0041_", "  ", "inline"}}));
}

// In row 4 the missing B4 is filled with an empty text, while D4 and the empty string in E4 are
// cut, leaving three cells. Row 5 keeps two empty texts because its formula in B5 counts. The row
// without a position becomes row 6, and rows 9 and 10 add nothing.
TEST(XlsxRead, RowsKeepTheirIndexAndTrailingEmptiesAreCut) {
  std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>head</t></is></c></row>"
      // row 2 absent, row 3 has only a formatted empty cell
      "<row r=\"3\"><c r=\"B3\" s=\"0\"/></row>"
      "<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"C4\"><v>3</v></c><c r=\"D4\" s=\"0\"/>"
      "<c r=\"E4\" t=\"inlineStr\"><is><t></t></is></c></row>"
      // a formula without a stored result counts as content
      "<row r=\"5\"><c r=\"B5\"><f>1+1</f></c></row>"
      // rows without positions follow the one before
      "<row><c><v>7</v></c><c><v>8</v></c></row>"
      // formatting only, after the last content
      "<row r=\"9\" customFormat=\"1\" s=\"0\"><c r=\"A9\" s=\"0\"/></row><row r=\"10\"/>";
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), testxlsx::simpleBook(data));
  // walkRows grows its result to the index it is given, so an empty row here may have been passed
  // to the callback as empty or skipped by the walk; this comparison accepts both.
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("t.xlsx")),
            (Rows{{"head"}, {}, {}, {"1", "", "3"}, {"", ""}, {"7", "8"}}));
}

// readFirstSheet takes the front of sheetList, so "1" rather than "2" proves that the hidden sheet
// is neither left out nor moved back.
TEST(XlsxRead, FirstSheetInWorkbookOrderEvenWhenHidden) {
  testxlsx::Book book;
  book.sheets.push_back({"隐藏", testxlsx::worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
                         "hidden", false});
  book.sheets.push_back(
      {"Sheet2", testxlsx::worksheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"), "", false});
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  EXPECT_EQ(workbook::sheetList(**wb), (std::vector<std::string>{"隐藏", "Sheet2"}));
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("t.xlsx")), (Rows{{"1"}}));
}

// The chart sheet is the first one listed, so the read must stay with it and give no rows, not
// move on to Sheet2.
TEST(XlsxRead, ChartSheetHasNoRows) {
  testxlsx::Book book;
  book.sheets.push_back({"Chart1",
                         std::string(testxlsx::xmlDecl) + "<chartsheet xmlns=\"" +
                             testxlsx::mainNs + "\"><sheetViews/></chartsheet>",
                         "", true});
  book.sheets.push_back(
      {"Sheet2", testxlsx::worksheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"), "", false});
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), book);
  std::string error;
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("t.xlsx"), &error), Rows{});
  // Needed beside the check of the rows: readFirstSheet returns empty rows on failure too, and
  // only the error text tells the two apart.
  EXPECT_EQ(error, "");
}

TEST(XlsxRead, PrefixedNamespaceAndRelativeTargets) {
  // Some generators write the main namespace with a prefix.
  testxlsx::Book book = testxlsx::simpleBook("");
  // The parts are changed before they are zipped, so their recorded sizes and checksums fit the
  // new text.
  auto parts = testxlsx::parts(book);
  for (auto& p : parts) {
    if (p.name == "xl/worksheets/sheet1.xml") {
      p.data = std::string(testxlsx::xmlDecl) + "<x:worksheet xmlns:x=\"" + testxlsx::mainNs +
               "\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>ok</x:t>"
               "</x:is></x:c></x:row></x:sheetData></x:worksheet>";
    }
    if (p.name == "xl/_rels/workbook.xml.rels") {
      size_t at = p.data.find("Target=\"worksheets/");
      // The 19 characters replaced are exactly Target="worksheets/. The new target starts with a
      // slash, so it is resolved from the package root instead of from the folder of the workbook
      // part.
      p.data.replace(at, 19, "Target=\"/xl/worksheets/");
    }
  }
  ScratchDir dir;
  testxlsx::writeZip(dir.file("t.xlsx"), parts);
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("t.xlsx")), (Rows{{}, {"", "ok"}}));
}

// One error string serves all the steps. A failing read overwrites it, but a successful one leaves
// it alone, so a read that wrongly succeeded would show the previous file's message and fail the
// comparison.
TEST(XlsxRead, ErrorTexts) {
  ScratchDir dir;
  std::string error;

  testxlsx::readFirstSheet(dir.file("missing.xlsx"), &error);
  // The system's message follows (its wording differs between systems).
  EXPECT_EQ(error.rfind("open " + dir.file("missing.xlsx") + ": ", 0), 0u) << error;
  // Makes sure that something follows the prefix, without fixing the wording.
  EXPECT_GT(error.size(), ("open " + dir.file("missing.xlsx") + ": ").size());

  dir.write("text.xlsx", "name,price\nx,1\n");
  testxlsx::readFirstSheet(dir.file("text.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("text.xlsx") +
                       ": not an .xlsx workbook (the file is not a zip archive)");

  // The length is given explicitly, and the zeros bring the head to 512 bytes, so the name added
  // after it starts at offset 512.
  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  ole.append(504, '\0');
  // The length 16 is needed because the text contains zero bytes; without it the string would end
  // after the "W".
  dir.write("old.xlsx", ole + std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
  testxlsx::readFirstSheet(dir.file("old.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("old.xlsx") +
                       ": the file is an Excel 97-2003 workbook (.xls), not an .xlsx workbook; "
                       "save it as .xlsx");

  // Puts a zero byte after each character, the same two-byte form as the name above: 14 characters
  // become 28 bytes.
  std::string encName;
  for (char c : std::string("EncryptionInfo")) {
    encName += c;
    encName += '\0';
  }
  // Shares its head with old.xlsx and differs only in the name that follows, so that name must
  // decide which of the two messages is given.
  dir.write("enc.xlsx", ole + encName);
  testxlsx::readFirstSheet(dir.file("enc.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("enc.xlsx") +
                       ": the workbook is encrypted (protected by a password to open); remove "
                       "the password and save it again as .xlsx");

  // Opening succeeds here. With no sheet listed, readFirstSheet passes an empty name to the walk,
  // which is why this message lacks the "open" prefix.
  testxlsx::Book noSheets;
  testxlsx::writeBook(dir.file("empty.xlsx"), noSheets);
  testxlsx::readFirstSheet(dir.file("empty.xlsx"), &error);
  EXPECT_EQ(error, "the sheet name is empty: the workbook lists no sheet");

  // The c element is never closed. Only the start of the message is compared, since the XML
  // parser's own words follow.
  testxlsx::writeBook(dir.file("bad.xlsx"),
                      testxlsx::simpleBook("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"));
  testxlsx::readFirstSheet(dir.file("bad.xlsx"), &error);
  EXPECT_EQ(
      error.rfind("open " + dir.file("bad.xlsx") + ": xl/worksheets/sheet1.xml: damaged XML: ", 0),
      0u)
      << error;

  // The XML is well formed, but the cell says row 2 inside row 1, and such a contradiction is
  // refused rather than resolved.
  testxlsx::writeBook(dir.file("badref.xlsx"),
                      testxlsx::simpleBook("<row r=\"1\"><c r=\"A2\"><v>1</v></c></row>"));
  testxlsx::readFirstSheet(dir.file("badref.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("badref.xlsx") +
                       ": xl/worksheets/sheet1.xml: damaged sheet data: bad cell name \"A2\"");

  // A package of parts stored as they are reads like a deflated one; a changed byte is found.
  auto stored =
      testxlsx::parts(testxlsx::simpleBook("<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"));
  // Storing the parts uncompressed also leaves the sheet's XML readable in the file's bytes, which
  // the change below relies on to find the cell.
  for (auto& p : stored) {
    p.stored = true;
  }
  testxlsx::writeZip(dir.file("stored.xlsx"), stored);
  // Clears the message of the previous refusal, which a successful read would leave in place.
  error.clear();
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("stored.xlsx"), &error), (Rows{{"42"}}));
  EXPECT_EQ(error, "");
  std::string bytes = dir.read("stored.xlsx");
  // Skips the three characters of <v>, turning 42 into 72. Length and XML stay valid, so only the
  // checksum can reveal the change.
  bytes[bytes.find("<v>42</v>") + 3] = '7';
  dir.write("crc.xlsx", bytes);
  testxlsx::readFirstSheet(dir.file("crc.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("crc.xlsx") + ": xl/worksheets/sheet1.xml: CRC error");

  // A sound zip archive, so the refusal comes from the lacking workbook part and not from the
  // container.
  testxlsx::writeZip(dir.file("nobook.xlsx"), {{"hello.txt", "hi"}});
  testxlsx::readFirstSheet(dir.file("nobook.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("nobook.xlsx") +
                       ": not an .xlsx workbook (the package has no workbook part "
                       "xl/workbook.xml)");
}

// A package whose central directory declares more content than the limit. The sizes are patched
// into the central directory after writing; the data itself stays tiny.
TEST(XlsxRead, DeclaredSizeOverTheLimit) {
  // The limit applies to the sum of the declared sizes: four parts of 4,294,967,294 bytes make
  // 17,179,869,176, above 16,777,216,000, while no single part exceeds it.
  ScratchDir dir;
  auto parts = testxlsx::parts(testxlsx::simpleBook(""));
  for (int i = 0; i < 4; ++i) {
    parts.push_back({"big" + std::to_string(i) + ".bin", std::string(100, 'x')});
  }
  testxlsx::writeZip(dir.file("big.xlsx"), parts);
  std::string bytes = dir.read("big.xlsx");
  // Each name also stands in the local header before its data. The central directory comes last in
  // a zip file, so rfind finds the copy wanted here.
  for (int i = 0; i < 4; ++i) {
    // Central directory record: the name follows 46 bytes; uncompressed size at offset 24.
    size_t record = bytes.rfind("big" + std::to_string(i) + ".bin") - 46;
    // Confirms that the position really is the start of a central directory record before any
    // bytes are overwritten.
    ASSERT_EQ(bytes.substr(record, 4), std::string("PK\x01\x02", 4));
    for (size_t k = 0; k < 4; ++k) {
      // Zip stores numbers lowest byte first, so these bytes read as 0xFFFFFFFE. All four at 0xFF
      // would instead mean that the size is held in a ZIP64 field.
      bytes[record + 24 + k] = k == 0 ? '\xFE' : '\xFF';  // 4 GiB - 2 each
    }
  }
  dir.write("big.xlsx", bytes);
  std::string error;
  testxlsx::readFirstSheet(dir.file("big.xlsx"), &error);
  EXPECT_EQ(error, "open " + dir.file("big.xlsx") +
                       ": the package declares more than the limit of 16777216000 bytes of "
                       "uncompressed content");

  // Three of them (12 GiB) are within the limit.
  testxlsx::writeZip(dir.file("ok.xlsx"), {parts.begin(), parts.end() - 1});
  bytes = dir.read("ok.xlsx");
  // The last part, big3.bin, was left out, so the sum is 3 * 4,294,967,294 = 12,884,901,882 plus
  // the small workbook parts.
  for (int i = 0; i < 3; ++i) {
    size_t record = bytes.rfind("big" + std::to_string(i) + ".bin") - 46;
    for (size_t k = 0; k < 4; ++k) {
      bytes[record + 24 + k] = k == 0 ? '\xFE' : '\xFF';
    }
  }
  dir.write("ok.xlsx", bytes);
  // Without this the message from big.xlsx would remain and the check for an empty text would
  // fail.
  error.clear();
  testxlsx::readFirstSheet(dir.file("ok.xlsx"), &error);
  // The three sizes are still false, so success also requires that opening does not compare the
  // declared size of unrelated parts with their data.
  EXPECT_EQ(error, "");
}

}  // namespace
