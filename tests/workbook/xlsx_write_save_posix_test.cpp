// POSIX only: system error texts, file descriptors and the system Python with openpyxl.
// Saving a written workbook: the sheet rewritten in one pass, the parts copied through, the saves
// in a row, and the recovery copy when the workbook cannot be replaced.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"
#include "xlsx_write_util.h"

namespace {

using namespace testxlsx;
using testsupport::ScratchDir;

// The sheet is rewritten in one pass: the rows that get no cell are copied byte for byte, whatever
// their spacing, and the rows and sheetData that are missing are made, in every shape a worksheet
// may have.
TEST(XlsxWrite, SheetShapesAreRewrittenKeepingTheRowsNotWritten) {
  const std::string ns = std::string("xmlns=\"") + testxlsx::mainNs + "\"";
  const std::string decl = testxlsx::xmlDecl;
  // A row not written, in spacing a serializer would not keep.
  const std::string kept = "<row r=\"1\"   spans=\"1:3\" ><c r=\"A1\" ><v>1.50</v></c>\n</row>";
  struct Case {
    const char* what;
    std::string xml;
    Rows expected;
  };
  const Case cases[] = {
      {"empty sheetData element",
       decl + "<worksheet " + ns + "><sheetData/></worksheet>",
       {{}, {"", "", "", "ok"}, {}, {"", "", "", "", "e4"}}},
      {"no sheetData, elements after it",
       decl + "<worksheet " + ns +
           "><dimension ref=\"A1\"/><pageMargins left=\"0.7\"/></worksheet>",
       {{}, {"", "", "", "ok"}, {}, {"", "", "", "", "e4"}}},
      {"no sheetData, nothing after it",
       decl + "<worksheet " + ns + "><sheetViews/></worksheet>",
       {{}, {"", "", "", "ok"}, {}, {"", "", "", "", "e4"}}},
      {"rows and cells without names",
       decl + "<worksheet " + ns + "><sheetData>" + kept +
           "<row><c><v>7</v></c><c/><c/><c t=\"inlineStr\"><is><t>old</t></is></c></row>"
           "<row r=\"5\"/></sheetData></worksheet>",
       {{"1.5"}, {"7", "", "", "ok"}, {}, {"", "", "", "", "e4"}}},
      {"prefixed namespace",
       decl + "<x:worksheet xmlns:x=\"" + testxlsx::mainNs + "\"><x:sheetData>" +
           "<x:row r=\"1\"   spans=\"1:3\" ><x:c r=\"A1\" ><x:v>1.50</x:v></x:c>\n</x:row>" +
           "<x:row r=\"3\"><x:c r=\"A3\"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       {{"1.5"}, {"", "", "", "ok"}, {"3"}, {"", "", "", "", "e4"}}},
      {"cells out of order, one with metadata",
       decl + "<worksheet " + ns + "><sheetData><row r=\"2\"><c r=\"E2\" cm=\"1\"><v>5</v></c>" +
           "<c r=\"A2\"><v>7</v></c></row></sheetData></worksheet>",
       {{}, {"7", "", "", "ok", "5"}, {}, {"", "", "", "", "e4"}}},
      {"rows written between and after rows kept",
       decl + "<worksheet " + ns + "><sheetData>" + kept +
           "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"4\"/></sheetData></worksheet>",
       {{"1.5"}, {"", "", "", "ok"}, {"3"}, {"", "", "", "", "e4"}}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("t.xlsx");
    testxlsx::Book book;
    book.sheets.push_back({"订单", c.xml, "", false});
    book.sharedStrings = testxlsx::sharedStrings({"<t>ok</t>"});
    testxlsx::writeBook(path, book);
    writeCells(path, {{"E4", "e4"}, {"D2", "ok"}});
    std::string sheet = partOf(path, "xl/worksheets/sheet1.xml");
    // The declaration and everything before the rows is kept as it was.
    EXPECT_EQ(sheet.substr(0, decl.size() + 20), c.xml.substr(0, decl.size() + 20));
    if (c.xml.find(kept) != std::string::npos) {
      EXPECT_TRUE(contains(sheet, kept)) << sheet;
    }
    EXPECT_EQ(testxlsx::readFirstSheet(path), c.expected) << sheet;
    std::string seen = testxlsx::openpyxlRows(path);
    EXPECT_TRUE(contains(seen, "\"ok\"")) << seen;
  }
}

// A sheet the walk has read whole is saved without a second parse of its XML. Whatever the sheet
// holds around its rows, the saved part is the one the parser's way makes, byte for byte.
TEST(XlsxWrite, ASheetWalkedWholeIsSavedAsAParserSavesIt) {
  const std::string ns = std::string("xmlns=\"") + testxlsx::mainNs + "\"";
  const std::string decl = testxlsx::xmlDecl;
  const std::vector<std::pair<const char*, std::string>> sheets = {
      {"markup around the rows that holds what looks like rows",
       decl + "<worksheet " + ns + "><!-- <row r=\"2\"> --><sheetData><?pi <row r=\"3\">?>" +
           "<row r=\"2\" x=\"a>b/>\" y='&quot;&#65;'><c r=\"A2\" t=\"inlineStr\"><is><t>" +
           "<![CDATA[<c r=\"D2\"/>]]></t></is></c></row >\r\n<row\tr = '4'\n/></sheetData>" +
           "</worksheet>"},
      {"a byte order mark, a prefix and cells written over",
       "\xEF\xBB\xBF" + decl + "<x:worksheet xmlns:x=\"" + testxlsx::mainNs + "\"><x:sheetData>" +
           "<x:row r=\"2\"><x:c r=\"A2\"><x:v>2</x:v></x:c><x:c r=\"D2\" s=\"0\" t=\"s\">" +
           "<x:v>0</x:v></x:c><x:c r=\"E2\"/></x:row></x:sheetData></x:worksheet>"},
      {"no sheetData", decl + "<worksheet " + ns + "><dimension ref=\"A1\"/></worksheet>"},
      {"an empty sheetData", decl + "<worksheet " + ns + "><sheetData/></worksheet>"},
      {"rows without numbers, cells out of order, a shared formula",
       decl + "<worksheet " + ns + "><sheetData><row><c><v>1</v></c></row><row r=\"2\">" +
           "<c r=\"E2\"><v>5</v></c><c r=\"A2\"><v>7</v></c></row><row r=\"4\">" +
           "<c r=\"D4\"><f t=\"shared\" ref=\"D4:D5\" si=\"0\">A4</f><v>0</v></c></row>" +
           "<row r=\"5\"><c r=\"D5\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>" +
           "</sheetData></worksheet>"},
  };
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"D2", "ok"}, {"E2", "e2"}, {"D4", "four"}, {"E4", "<&>"}, {"D7", "seven"}};
  ScratchDir dir;
  for (const auto& [what, xml] : sheets) {
    SCOPED_TRACE(what);
    std::string saved[2];
    for (bool walkFirst : {false, true}) {
      std::string path = dir.file(walkFirst ? "walked.xlsx" : "written.xlsx");
      testxlsx::Book book;
      book.sheets.push_back({"订单", xml, "", false});
      book.sharedStrings = testxlsx::sharedStrings({"<t>ok</t>"});
      testxlsx::writeBook(path, book);
      writeCells(path, cells, walkFirst);
      saved[walkFirst ? 1 : 0] = partOf(path, "xl/worksheets/sheet1.xml");
      Rows rows = testxlsx::readFirstSheet(path);
      ASSERT_GE(rows.size(), 7u) << saved[walkFirst ? 1 : 0];
      EXPECT_EQ(rows[1].size() > 4 ? rows[1][3] + rows[1][4] : "", "oke2");
      EXPECT_EQ(rows[3].size() > 4 ? rows[3][3] + rows[3][4] : "", "four<&>");
      EXPECT_EQ(rows[6].size() > 3 ? rows[6][3] : "", "seven");
    }
    EXPECT_EQ(saved[1], saved[0]);
  }
}

// Rows out of order or given twice: the walk would pass over row 4, which readCells shows, and a
// cell written to row 2 or 4 would have no one place. The workbook is refused when it opens, and
// the file stays as it was.
TEST(XlsxWrite, RowsAgainOrOutOfOrderAreRefusedOnOpen) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(path,
                      testxlsx::simpleBook(header + "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
                                                    "<row r=\"2\"><c r=\"A2\"><v>22</v></c></row>"
                                                    "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>"
                                                    "<row r=\"4\"><c r=\"A4\"><v>4</v></c></row>",
                                           testxlsx::sharedStrings({"<t>旧</t>"})));
  const std::string before = dir.read("t.xlsx");
  auto wb = workbook::openWorkbook(path);
  ASSERT_FALSE(wb.ok());
  EXPECT_EQ(wb.error().kind, util::ErrorKind::sheetLayout) << wb.error().text;
  EXPECT_TRUE(contains(wb.error().text, "“订单”：工作表结构异常")) << wb.error().text;
  EXPECT_EQ(dir.read("t.xlsx"), before);
}

// A workbook saved twice keeps every cell set before either save, and the shared-string table
// counts each written cell once: a cell that held a shared string already adds no reference.
TEST(XlsxWrite, TwoSavesCountEachReferenceOnce) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(path,
                      testxlsx::simpleBook(header + "<row r=\"2\"><c r=\"A2\"><v>2</v></c>"
                                                    "<c r=\"D2\" t=\"s\"><v>0</v></c></row>",
                                           testxlsx::sharedStrings({"<t>旧</t>", "<t>x</t>"})));
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "D2", "下单成功").ok());
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "E2", "first").ok());
  ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
  EXPECT_TRUE(contains(partOf(path, "xl/sharedStrings.xml"), "count=\"3\" uniqueCount=\"4\""))
      << partOf(path, "xl/sharedStrings.xml");
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "E3", "second").ok());
  ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
  wb->reset();
  EXPECT_TRUE(contains(partOf(path, "xl/sharedStrings.xml"), "count=\"4\" uniqueCount=\"5\""))
      << partOf(path, "xl/sharedStrings.xml");
  EXPECT_EQ(testxlsx::readFirstSheet(path),
            (Rows{{"price"}, {"2", "", "", "下单成功", "first"}, {"", "", "", "", "second"}}));
}

TEST(XlsxWrite, PartsNotChangedAreCopiedByteForByte) {
  ScratchDir dir;
  std::string path = dir.file("t.xlsx");
  testxlsx::Book book;
  book.sheets.push_back({"订单", testxlsx::worksheet(header), "", false});
  book.sheets.push_back(
      {"Other", testxlsx::worksheet("<row r=\"1\"><c r=\"A1\"><v>0.1</v></c></row>"), "", false});
  book.styles = testxlsx::styles({}, {0});
  book.sharedStrings = testxlsx::sharedStrings({"<t>x</t>"});
  auto parts = testxlsx::parts(book);
  parts.push_back({"docProps/app.xml", "<Properties>  unusual   spacing </Properties>"});
  testxlsx::writeZip(path, parts);
  auto contentBefore = testxlsx::readZip(path);
  auto rawBefore = testxlsx::readZip(path, true);

  writeCells(path, {{"D2", "ok"}});
  auto contentAfter = testxlsx::readZip(path);
  auto rawAfter = testxlsx::readZip(path, true);
  ASSERT_EQ(contentAfter.size(), contentBefore.size());
  std::vector<std::string> changed;
  for (const auto& [name, data] : contentBefore) {
    if (contentAfter[name] != data) {
      changed.push_back(name);
    } else {
      EXPECT_EQ(rawAfter[name], rawBefore[name]) << name;
    }
  }
  EXPECT_EQ(changed,
            (std::vector<std::string>{"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}));
  EXPECT_EQ(testxlsx::zipNames(path), [&] {
    std::vector<std::string> names;
    for (const auto& p : parts) {
      names.push_back(p.name);
    }
    return names;
  }());
}

// The folder keeps a recovery copy when the workbook cannot be replaced.
std::vector<std::string> recoveryFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.find(".recovered-") != std::string::npos) {
      out.push_back(name);
    }
  }
  return out;
}

TEST(XlsxWrite, TempFileFailureLeavesTheOriginalAndKeepsARecoveryCopy) {
  ScratchDir dir;
  std::string path = dir.file("配置表.xlsx");
  testxlsx::writeBook(path, testxlsx::simpleBook(header));
  std::string original = dir.read("配置表.xlsx");
  // The temporary file cannot be created where a directory of its name stands.
  std::filesystem::create_directory(path + ".saving.tmp");
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok());
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "D2", "下单成功").ok());
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  ASSERT_FALSE(saved.status.ok());
  EXPECT_EQ(saved.status.error().text, "open " + path + ".saving.tmp: Is a directory");
  EXPECT_EQ(dir.read("配置表.xlsx"), original);
  std::vector<std::string> kept = recoveryFiles(dir.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(配置表\.recovered-\d{8}-\d{6}\.xlsx)")))
      << kept[0];
  EXPECT_EQ(saved.recoveryPath, dir.file(kept[0]));
  EXPECT_EQ(testxlsx::readFirstSheet(saved.recoveryPath),
            (Rows{{"price"}, {"", "", "", "下单成功"}}));
}

TEST(XlsxWrite, ReplaceFailureKeepsTheResultsInARecoveryCopy) {
  ScratchDir dir;
  std::string path = dir.file("配置表.xlsx");
  testxlsx::writeBook(path, testxlsx::simpleBook(header));
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok());
  ASSERT_TRUE(workbook::setCellText(**wb, "订单", "E2", "reply").ok());
  // Meanwhile the workbook's name came to stand for a folder with content: it cannot be replaced.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  dir.write("配置表.xlsx/keep.txt", "keep");
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  ASSERT_FALSE(saved.status.ok());
  EXPECT_EQ(saved.status.error().text,
            "rename " + path + ".saving.tmp " + path + ": Is a directory");
  EXPECT_EQ(dir.read("配置表.xlsx/keep.txt"), "keep");
  EXPECT_FALSE(dir.exists("配置表.xlsx.saving.tmp"));
  ASSERT_EQ(recoveryFiles(dir.path()).size(), 1u);
  EXPECT_EQ(testxlsx::readFirstSheet(saved.recoveryPath),
            (Rows{{"price"}, {"", "", "", "", "reply"}}));
}

}  // namespace
