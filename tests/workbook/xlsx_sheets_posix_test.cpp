// POSIX only: the system Python with openpyxl reads the results.
// Adding a worksheet after the last sheet and replacing a sheet's rows, on workbooks shaped as
// Excel, WPS and openpyxl write them: openpyxl finds the new sheet and its rows, every other part
// of the package stays byte for byte as it was.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;
using testxlsx::Rows;

// Every sheet as openpyxl reads it: "== name" and then one JSON line per row.
std::string openpyxlSheets(const std::string& path) {
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  // With -c, Python puts the argument after the script in sys.argv[1], so the path needs no
  // quoting inside the script. Warnings are raised as errors, so a package that openpyxl loads but
  // complains about ends the script with a non-zero status.
  spec.argv = {"/usr/bin/python3", "-c",
               "import json, sys, warnings\n"
               "warnings.simplefilter('error')\n"
               "import openpyxl\n"
               "book = openpyxl.load_workbook(sys.argv[1])\n"
               "for sheet in book.worksheets:\n"
               "    print('== ' + sheet.title)\n"
               "    for row in sheet.iter_rows(values_only=True):\n"
               "        print(json.dumps([None if v is None else str(v) for v in row],"
               " ensure_ascii=False))\n",
               path};
  testsupport::ProcessResult r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

Rows readSheet(const std::string& path, const std::string& sheet) {
  auto wb = workbook::openWorkbook(path);
  EXPECT_TRUE(wb.ok()) << wb.error().text;
  if (!wb) {
    return {};
  }
  auto rows = testxlsx::walkRows(**wb, sheet);
  EXPECT_TRUE(rows.ok()) << rows.error().text;
  return rows ? *rows : Rows{};
}

// Opens `path`, adds the sheet when `add`, puts `rows` in it and saves.
void writeSheet(const std::string& path, bool add, const Rows& rows) {
  // An ASSERT that fails here leaves only this helper, and the calling test goes on with its own
  // checks. The workbook is opened and closed within the call, so what a caller reads afterwards
  // comes from the saved file.
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  if (add) {
    ASSERT_TRUE(workbook::addSheet(**wb, "我的求购").ok());
  }
  util::Status st = workbook::replaceRows(**wb, "我的求购", rows);
  ASSERT_TRUE(st.ok()) << st.error().text;
  workbook::SaveResult saved = workbook::saveWorkbook(**wb);
  ASSERT_TRUE(saved.status.ok()) << saved.status.error().text;
}

// The parts a new sheet changes; every other part stays as it was.
bool changedByANewSheet(const std::string& name) {
  // Worksheet parts are absent from this list on purpose: adding a sheet must leave the existing
  // ones untouched.
  return name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels" ||
         name == "[Content_Types].xml" || name == "xl/sharedStrings.xml";
}

TEST(XlsxSheets, ASheetAddedAfterTheLastAndItsRowsReplaced) {
  // Cells with t="s" hold indexes into the shared strings below: A1 is 单价, C1 is 物品 and C2 is
  // Fracture Case. Column B is left out to give each row a gap.
  const std::string orders =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>0.29</v></c><c r=\"C2\" t=\"s\"><v>2</v></c></row>";
  testxlsx::Book excel;
  excel.sheets.push_back({"订单", testxlsx::worksheet(orders), "", false});
  excel.sheets.push_back({"Other",
                          testxlsx::worksheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>",
                                              "<cols><col min=\"1\" max=\"1\" width=\"20\" "
                                              "customWidth=\"1\"/></cols>"),
                          "", false});
  excel.sharedStrings = testxlsx::sharedStrings(
      {"<t>单价</t>", "<t>物品</t>", "<t>Fracture Case</t><phoneticPr fontId=\"1\"/>"});
  std::vector<testxlsx::Part> wps = testxlsx::parts(excel);
  for (auto& p : wps) {  // the relationships namespace under a prefix of its own
    if (p.name == "xl/workbook.xml") {
      // The declaration and its uses must be renamed together, or the prefix would be unbound.
      // Each search starts again from the beginning and still ends, because neither replacement
      // contains the text searched for.
      for (auto [from, to] : {std::pair<std::string, std::string>{"xmlns:r=", "xmlns:rel="},
                              {" r:id=", " rel:id="}}) {
        for (size_t at = p.data.find(from); at != std::string::npos; at = p.data.find(from)) {
          p.data.replace(at, from.size(), to);
        }
      }
    }
  }
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::vector<std::string> sheets;  // as listed before the new one
  };
  const Case cases[] = {
      {"Excel shape",
       [&](const std::string& path) { testxlsx::writeBook(path, excel); },
       {"订单", "Other"}},
      {"WPS shape, the relationships prefix rel",
       [&](const std::string& path) { testxlsx::writeZip(path, wps); },
       {"订单", "Other"}},
      {"made by openpyxl",
       [](const std::string& path) {
         std::filesystem::copy_file(
             BUYORDERS_SOURCE_DIR "/tests/workbook/fixtures/openpyxl_orders.xlsx", path);
       },
       {"订单", "Other"}},
  };
  const Rows first = {{"物品", "单价", "数量", "剩余", "已购", "订单号", "读取时间"},
                      {"Fracture Case", "0.29", "5", "3", "2", "5417612345", "2026-12-16 18:00"},
                      {"AK-47 | Redline", "12.5", "1", "1", "0", "5417612346", ""}};
  const Rows second = {{"物品", "单价"}, {"Sticker | Crown (Foil)", "0.3"}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // c refers to the array element itself, so the pointer difference is its index: t-0.xlsx,
    // t-1.xlsx, t-2.xlsx. A new name per case also matters to copy_file, which fails when the
    // target exists.
    const std::string path = dir.file(std::string("t-") + std::to_string(&c - cases) + ".xlsx");
    c.make(path);
    // Both snapshots have to be taken before writeSheet, which saves over the same path.
    const auto before = testxlsx::readZip(path, true);
    const Rows ordersBefore = readSheet(path, "订单");

    writeSheet(path, true, first);
    {
      auto wb = workbook::openWorkbook(path);
      ASSERT_TRUE(wb.ok()) << wb.error().text;
      std::vector<std::string> sheets = c.sheets;
      sheets.push_back("我的求购");
      EXPECT_EQ(workbook::sheetList(**wb), sheets);
    }
    Rows expected = first;
    // The third row goes from seven texts to six, since its last one is empty.
    expected[2].pop_back();  // an empty text leaves the cell out
    EXPECT_EQ(readSheet(path, "我的求购"), expected);
    // Not const, because operator[] is used below: a part lost in the save comes back as an empty
    // string and fails the comparison with its old bytes.
    auto after = testxlsx::readZip(path, true);
    for (const auto& [name, raw] : before) {
      if (!changedByANewSheet(name)) {
        EXPECT_EQ(after[name], raw) << name;
      }
    }
    std::string seen = openpyxlSheets(path);
    // The new sheet is the last one listed, so everything from its heading to the end of the
    // output is its rows and nothing else.
    const size_t at = seen.find("== 我的求购\n");
    ASSERT_NE(at, std::string::npos) << seen;
    // openpyxl fills each row to the width of the sheet, so the cell left out in the last row
    // shows up as null in the seventh place.
    EXPECT_EQ(seen.substr(at),
              "== 我的求购\n"
              "[\"物品\", \"单价\", \"数量\", \"剩余\", \"已购\", \"订单号\", \"读取时间\"]\n"
              "[\"Fracture Case\", \"0.29\", \"5\", \"3\", \"2\", \"5417612345\", "
              "\"2026-12-16 18:00\"]\n"
              "[\"AK-47 | Redline\", \"12.5\", \"1\", \"1\", \"0\", \"5417612346\", null]\n");

    // Rewritten with fewer rows: the old ones are gone, the other sheets still as they were.
    writeSheet(path, false, second);
    // Two rows of two cells replace three rows of up to seven, so leftovers in either direction
    // would show here and in the openpyxl output.
    EXPECT_EQ(readSheet(path, "我的求购"), second);
    seen = openpyxlSheets(path);
    EXPECT_EQ(seen.substr(seen.find("== 我的求购\n")),
              "== 我的求购\n[\"物品\", \"单价\"]\n[\"Sticker | Crown (Foil)\", \"0.3\"]\n");
    EXPECT_EQ(readSheet(path, "订单"), ordersBefore);
    // The added sheet has its own part under xl/worksheets/, which the first snapshot lacks; the
    // count check leaves it out.
    for (const auto& [name, raw] : testxlsx::readZip(path, true)) {
      if (name.rfind("xl/worksheets/", 0) == 0 && before.count(name) != 0) {
        EXPECT_EQ(raw, before.at(name)) << name;
      }
    }
  }
}

TEST(XlsxSheets, NamesSpreadsheetProgramsRefuseAreRefused) {
  ScratchDir dir;
  const std::string path = dir.file("t.xlsx");
  testxlsx::Book book = testxlsx::simpleBook("");
  book.sheets.push_back({"Other", testxlsx::worksheet(""), "", false});
  testxlsx::writeBook(path, book);
  auto wb = workbook::openWorkbook(path);
  ASSERT_TRUE(wb.ok()) << wb.error().text;
  for (const std::string& name : std::vector<std::string>{
           "", "OTHER", "订单", "a/b", "a:b", "a?b", "a*b", "[a]", "a\\b", std::string(32, 'x'),
           std::string(11, 'x') + "我的求购我的求购我的求购我的求购我的求购我"}) {
    EXPECT_FALSE(workbook::addSheet(**wb, name).ok()) << name;
  }
  EXPECT_TRUE(workbook::addSheet(**wb, std::string(31, 'x')).ok());
  // 31 characters of three bytes each: the limit counts characters.
  EXPECT_TRUE(
      workbook::addSheet(**wb, "我的求购我的求购我的求购我的求购我的求购我的求购我的求购我的求")
          .ok());
  EXPECT_EQ(workbook::sheetList(**wb).size(), 4U);
  EXPECT_FALSE(workbook::replaceRows(**wb, "缺少", {{"a"}}).ok());
}

}  // namespace
