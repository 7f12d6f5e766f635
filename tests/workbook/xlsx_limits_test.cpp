// The limits of reading a workbook: parts that inflate too far, DOCTYPE and entity declarations,
// rows and cells beyond the sheet, rows that would take too much memory once read. Each offending
// package is built here in a scratch directory; every refusal leaves the file as it was.

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "workbook/detail/package_read.h"
#include "workbook/xlsx_workbook.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;

const std::string sheetPart = "xl/worksheets/sheet1.xml";

// The error of walking the first sheet row by row (the sheet read as a stream), or "".
std::string walkError(const std::string& path) {
  auto wb = workbook::openWorkbook(path);
  if (!wb) {
    return wb.error().text;
  }
  util::Status st = workbook::forEachRow(**wb, "订单", 5, [](size_t, const auto&) { return true; });
  return st ? std::string() : st.error().text;
}

// The error of writing D2 of the first sheet and saving (the sheet rewritten as a stream), or "".
std::string saveError(const std::string& path) {
  auto wb = workbook::openWorkbook(path);
  if (!wb) {
    return wb.error().text;
  }
  if (util::Status st = workbook::setCellText(**wb, "订单", "D2", "下单成功"); !st) {
    return st.error().text;
  }
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  return saved.status ? std::string() : saved.status.error().text;
}

// Opens the workbook at `name` in `dir` and reads the cells of its first sheet: the error text, or
// "" when both succeed. With `streamed`, walking the sheet row by row and a save of a written cell
// must meet the same error. The file must be byte for byte what it was before.
std::string readError(const ScratchDir& dir, const std::string& name, bool streamed = true) {
  std::string before = dir.read(name);
  std::string error;
  if (auto wb = workbook::openWorkbook(dir.file(name)); !wb) {
    error = wb.error().text;
  } else if (auto cells = workbook::readCells(**wb, "订单"); !cells) {
    error = cells.error().text;
  }
  if (streamed && !error.empty()) {
    EXPECT_EQ(walkError(dir.file(name)), error) << name << " walked row by row";
    EXPECT_EQ(saveError(dir.file(name)), error) << name << " written and saved";
  }
  EXPECT_EQ(dir.read(name), before) << name << " changed";
  return error;
}

std::string partTooLarge(const ScratchDir& dir, const std::string& name, const std::string& part) {
  return "工作簿 " + dir.file(name) + " 中的 " + part +
         " 解压后过大（超过 1 GiB 或压缩比超过 1000:1），已拒绝读取";
}

// A sheet whose XML is mostly `blanks` spaces between its one row and the end of its data.
std::string blankSheet(size_t blanks) {
  return testxlsx::worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" +
                             std::string(blanks, ' '));
}

TEST(XlsxLimits, PartsThatInflateTooFarAreRefused) {
  ScratchDir dir;

  // Blanks deflate by a little more than 1000:1: refused from the sizes the package records.
  testxlsx::writeBook(dir.file("ratio.xlsx"), testxlsx::simpleBook(blankSheet(32 << 20)));
  testxlsx::RecordedSizes sizes = testxlsx::recordedSizes(dir.file("ratio.xlsx"), sheetPart);
  ASSERT_GT(sizes.size, 1000 * sizes.compressed);
  EXPECT_EQ(readError(dir, "ratio.xlsx"), partTooLarge(dir, "ratio.xlsx", sheetPart));

  // The shared strings are read on opening.
  testxlsx::writeBook(dir.file("strings.xlsx"),
                      testxlsx::simpleBook("", testxlsx::sharedStrings(
                                                   {"<t>" + std::string(32 << 20, ' ') + "</t>"})));
  EXPECT_EQ(readError(dir, "strings.xlsx"),
            partTooLarge(dir, "strings.xlsx", "xl/sharedStrings.xml"));

  // A part that records more than 1 GiB is refused whatever its ratio: stored, 1.1 MB, said to be
  // 1 GiB + 1 (976:1).
  auto parts = testxlsx::parts(testxlsx::simpleBook(""));
  for (auto& p : parts) {
    if (p.name == sheetPart) {
      p.data = testxlsx::worksheet("", "<!--" + std::string(1'100'000, 'x') + "-->");
      p.stored = true;
    }
  }
  testxlsx::writeZip(dir.file("size.xlsx"), parts);
  std::string bytes = dir.read("size.xlsx");
  testxlsx::patchRecordedSizes(bytes, sheetPart, std::nullopt, (1u << 30) + 1);
  dir.write("size.xlsx", bytes);
  sizes = testxlsx::recordedSizes(dir.file("size.xlsx"), sheetPart);
  ASSERT_LT(sizes.size, 1000 * sizes.compressed);
  EXPECT_EQ(readError(dir, "size.xlsx"), partTooLarge(dir, "size.xlsx", sheetPart));

  // The ratio limit to the byte: a small sheet said to inflate to 1000 times its compressed size
  // is read (it gives less than that), one byte more is refused.
  testxlsx::writeBook(dir.file("edge.xlsx"),
                      testxlsx::simpleBook("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"));
  bytes = dir.read("edge.xlsx");
  auto compressed = static_cast<std::uint32_t>(
      testxlsx::recordedSizes(dir.file("edge.xlsx"), sheetPart).compressed);
  testxlsx::patchRecordedSizes(bytes, sheetPart, std::nullopt, 1000 * compressed);
  dir.write("edge.xlsx", bytes);
  EXPECT_EQ(readError(dir, "edge.xlsx"), "");
  testxlsx::patchRecordedSizes(bytes, sheetPart, std::nullopt, 1000 * compressed + 1);
  dir.write("edge.xlsx", bytes);
  EXPECT_EQ(readError(dir, "edge.xlsx"), partTooLarge(dir, "edge.xlsx", sheetPart));
}

// The sizes a package records may be false; what a part really gives is watched as it inflates.
TEST(XlsxLimits, FalseSizesLetNothingLargerThrough) {
  ScratchDir dir;
  testxlsx::writeBook(dir.file("true.xlsx"), testxlsx::simpleBook(blankSheet(32 << 20)));
  std::string original = dir.read("true.xlsx");
  testxlsx::RecordedSizes sizes = testxlsx::recordedSizes(dir.file("true.xlsx"), sheetPart);
  auto compressed = static_cast<std::uint32_t>(sizes.compressed);

  // Said to inflate to 100,000 bytes: reading stops there.
  std::string bytes = original;
  testxlsx::patchRecordedSizes(bytes, sheetPart, std::nullopt, 100'000);
  dir.write("small.xlsx", bytes);
  EXPECT_EQ(readError(dir, "small.xlsx"),
            "工作簿 " + dir.file("small.xlsx") + " 中的 " + sheetPart +
                " 解压后超出它记录的大小（文件已损坏或被改动），已拒绝读取");

  // Said to inflate by exactly 1000:1, within the limit: the blanks come out at more than 1000
  // times the compressed bytes they are taken from, and reading stops then, long before the
  // recorded size would be passed.
  bytes = original;
  testxlsx::patchRecordedSizes(bytes, sheetPart, std::nullopt, 1000 * compressed);
  dir.write("ratio.xlsx", bytes);
  EXPECT_EQ(readError(dir, "ratio.xlsx"), partTooLarge(dir, "ratio.xlsx", sheetPart));

  // An ordinary sheet said to hold 2 GB of compressed data that inflate to 100 MB, a ratio of
  // 1:20: no part holds more than the whole file, so the ratio is that of the file, and the part
  // is refused unread.
  testxlsx::writeBook(dir.file("compressed.xlsx"),
                      testxlsx::simpleBook("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"));
  bytes = dir.read("compressed.xlsx");
  testxlsx::patchRecordedSizes(bytes, sheetPart, 2'000'000'000u, 100'000'000u);
  dir.write("compressed.xlsx", bytes);
  ASSERT_GT(100'000'000u, 1000 * bytes.size());
  EXPECT_EQ(readError(dir, "compressed.xlsx"), partTooLarge(dir, "compressed.xlsx", sheetPart));
}

TEST(XlsxLimits, DoctypeAndEntityDeclarationsAreRefused) {
  const std::string decl = testxlsx::xmlDecl;
  const std::string laughs =
      "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
  struct Case {
    const char* what;
    std::string part;  // the part replaced
    std::string xml;
  };
  const Case cases[] = {
      {"entity used in a cell", sheetPart,
       decl + "<!DOCTYPE worksheet [<!ENTITY e \"expanded\">]><worksheet xmlns=\"" +
           testxlsx::mainNs +
           "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&e;</t></is></c></row>"
           "</sheetData></worksheet>"},
      {"bare DOCTYPE", sheetPart,
       decl + "<!DOCTYPE worksheet>" + testxlsx::worksheet("").substr(decl.size())},
      {"external DTD", sheetPart,
       decl + "<!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">" +
           testxlsx::worksheet("").substr(decl.size())},
      {"nested entities in the shared strings", "xl/sharedStrings.xml",
       decl + laughs + testxlsx::sharedStrings({"<t>&c;</t>"}).substr(decl.size())},
      {"workbook part", "xl/workbook.xml",
       decl + "<!DOCTYPE workbook [<!ENTITY x \"y\">]><workbook xmlns=\"" + testxlsx::mainNs +
           "\"/>"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    testxlsx::Book book = testxlsx::simpleBook("", testxlsx::sharedStrings({"<t>x</t>"}));
    auto parts = testxlsx::parts(book);
    for (auto& p : parts) {
      if (p.name == c.part) {
        p.data = c.xml;
      }
    }
    testxlsx::writeZip(dir.file("t.xlsx"), parts);
    EXPECT_EQ(readError(dir, "t.xlsx"), "工作簿 " + dir.file("t.xlsx") + " 中的 " + c.part +
                                            " 含有 DOCTYPE 或实体声明，已拒绝读取")
        << c.what;
  }
}

TEST(XlsxLimits, RowsAndCellsBeyondTheSheetAreRefused) {
  std::string sixteenK;
  for (int i = 0; i < 16384; ++i) {
    sixteenK += "<c/>";
  }
  const std::pair<std::string, std::string> cases[] = {
      {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
       "单元格引用 XFE1 超出工作表范围（最大 XFD1048576）"},
      {"<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>",
       "单元格引用 AAAA1 超出工作表范围（最大 XFD1048576）"},
      {"<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
       "单元格引用 A1048577 超出工作表范围（最大 XFD1048576）"},
      {"<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>",
       "行号 1048577 超出工作表范围（最大 1048576）"},
      {"<row r=\"99999999999999999999\"/>",
       "行号 99999999999999999999 超出工作表范围（最大 1048576）"},
      // Positions counted on from the last one given.
      {"<row r=\"1048576\"/><row><c><v>1</v></c></row>",
       "行号 1048577 超出工作表范围（最大 1048576）"},
      {"<row r=\"3\">" + sixteenK + "<c><v>1</v></c></row>",
       "单元格引用 XFE3 超出工作表范围（最大 XFD1048576）"},
  };
  ScratchDir dir;
  for (const auto& [sheetData, refusal] : cases) {
    testxlsx::writeBook(dir.file("t.xlsx"), testxlsx::simpleBook(sheetData));
    EXPECT_EQ(readError(dir, "t.xlsx"), "工作簿 " + dir.file("t.xlsx") + " 中的 " + sheetPart +
                                            "：" + refusal + "，已拒绝读取")
        << sheetData;
  }

  // The last cell of the sheet is read.
  testxlsx::writeBook(dir.file("last.xlsx"),
                      testxlsx::simpleBook("<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\">"
                                           "<is><t>last</t></is></c></row>"));
  auto wb = workbook::openWorkbook(dir.file("last.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  auto cells = workbook::readCells(**wb, "订单");
  ASSERT_TRUE(cells.ok()) << cells.error().text;
  ASSERT_EQ(cells->size(), 1048576u);
  ASSERT_EQ(cells->back().size(), 16384u);
  EXPECT_EQ(cells->back().back().text, "last");
}

TEST(XlsxLimits, CellNamesBeyondTheSheetAreNotWritten) {
  ScratchDir dir;
  testxlsx::writeBook(dir.file("t.xlsx"), testxlsx::simpleBook(""));
  auto wb = workbook::openWorkbook(dir.file("t.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  const std::pair<const char*, const char*> cases[] = {
      {"XFE1", "单元格引用 XFE1 超出工作表范围（最大 XFD1048576）"},
      {"A1048577", "单元格引用 A1048577 超出工作表范围（最大 XFD1048576）"},
      {"ZZZZ9", "单元格引用 ZZZZ9 超出工作表范围（最大 XFD1048576）"},
      {"D0", "invalid cell name \"D0\""},
      {"d2", "invalid cell name \"d2\""},
      {"D02", "invalid cell name \"D02\""},
      {"2D", "invalid cell name \"2D\""},
  };
  for (const auto& [name, error] : cases) {
    util::Status st = workbook::setCellText(**wb, "订单", name, "x");
    ASSERT_FALSE(st.ok()) << name;
    EXPECT_EQ(st.error().text, error);
  }
  EXPECT_TRUE(workbook::setCellText(**wb, "订单", "XFD1048576", "x").ok());
}

TEST(XlsxLimits, RowsThatWouldTakeTooMuchMemoryAreRefused) {
  ScratchDir dir;
  auto refusal = [&](const std::string& name) {
    return "工作簿 " + dir.file(name) + " 中的 " + sheetPart +
           "：读出的单元格将占用超过 1 GiB 内存（单元格过多或文字过长），已拒绝读取";
  };

  // One cell in the last column of each of 2100 rows: every row reads as 16,384 cells.
  std::string far;
  for (int row = 1; row <= 2100; ++row) {
    std::string n = std::to_string(row);
    far += "<row r=\"" + n + "\"><c r=\"XFD" + n + "\" t=\"b\"><v>1</v></c></row>";
  }
  testxlsx::writeBook(dir.file("far.xlsx"), testxlsx::simpleBook(far));
  EXPECT_EQ(readError(dir, "far.xlsx", false), refusal("far.xlsx"));
  auto wb = workbook::openWorkbook(dir.file("far.xlsx"));
  ASSERT_TRUE(wb.ok());
  auto cells = workbook::readCells(**wb, "订单");
  ASSERT_FALSE(cells.ok());
  EXPECT_EQ(cells.error().text, refusal("far.xlsx"));

  // 33,000 cells that each show the same 32,767-character shared string.
  std::string repeated;
  for (int row = 1; row <= 33000; ++row) {
    std::string n = std::to_string(row);
    repeated += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>0</v></c></row>";
  }
  testxlsx::writeBook(
      dir.file("repeated.xlsx"),
      testxlsx::simpleBook(repeated,
                           testxlsx::sharedStrings({"<t>" + std::string(32767, 'x') + "</t>"})));
  EXPECT_EQ(readError(dir, "repeated.xlsx", false), refusal("repeated.xlsx"));
}

}  // namespace
