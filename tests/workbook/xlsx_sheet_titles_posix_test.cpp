// POSIX only: the system Python with openpyxl reads the results.
// A sheet added is listed among the titles of the package's extended properties where they list
// the worksheets (as Excel and WPS write them), the part kept byte for byte where they do not; and
// number cells among the rows a sheet is given.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/scratch.h"
#include "workbook/xlsx_workbook.h"
#include "workbook_test_util.h"
#include "xlsx_builder.h"

namespace {

using testsupport::ScratchDir;

// Leaves the Properties element open; props closes it. The vt prefix declared here is the one
// heading and titles use.
constexpr char kPropsHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "docPropsVTypes\"><Application>Microsoft Excel</Application>";

// One heading takes two variants, the name and then how many titles belong to it, so it adds 2 to
// the size of the HeadingPairs vector.
std::string heading(const std::string& name, int count) {
  return "<vt:variant><vt:lpstr>" + name + "</vt:lpstr></vt:variant><vt:variant><vt:i4>" +
         std::to_string(count) + "</vt:i4></vt:variant>";
}

// The size follows from the names, but the names go in unescaped, so they must not hold characters
// such as & or <.
std::string titles(const std::vector<std::string>& names) {
  std::string out =
      "<TitlesOfParts><vt:vector size=\"" + std::to_string(names.size()) + "\" baseType=\"lpstr\">";
  for (const std::string& n : names) {
    out += "<vt:lpstr>" + n + "</vt:lpstr>";
  }
  return out + "</vt:vector></TitlesOfParts>";
}

// `size` counts variants, not headings, and is not checked against `pairs`: one heading needs 2,
// two headings need 4.
std::string props(const std::string& pairs, int size, const std::vector<std::string>& names) {
  return std::string(kPropsHead) + "<HeadingPairs><vt:vector size=\"" + std::to_string(size) +
         "\" baseType=\"variant\">" + pairs + "</vt:vector></HeadingPairs>" + titles(names) +
         "<AppVersion>16.0300</AppVersion></Properties>";
}

// A workbook of the sheets 订单 and Other whose package holds `app` as docProps/app.xml.
void writeWithProperties(const std::string& path, const std::string& app) {
  testxlsx::Book book = testxlsx::simpleBook("");
  book.sheets[0].name = "订单";
  book.sheets.push_back({"Other", testxlsx::worksheet(""), "", false});
  std::vector<testxlsx::Part> parts = testxlsx::parts(book);
  for (auto& p : parts) {
    if (p.name == "_rels/.rels") {
      p.data.insert(p.data.rfind("</Relationships>"),
                    "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/extended-properties\" "
                    "Target=\"docProps/app.xml\"/>");
    }
  }
  parts.push_back({"docProps/app.xml", app});
  testxlsx::writeZip(path, parts);
}

TEST(XlsxSheetTitles, TheNewSheetJoinsTheWorksheetTitlesOrThePartStaysAsItWas) {
  struct Case {
    const char* what;
    std::string app;
    std::string expected;  // "" : the part stays byte for byte
  };
  // Titles are grouped in the order of the headings. In the Excel case the worksheet count goes
  // from 2 to 3 and the new name lands at index 2, before the named range, whose count stays 1;
  // the HeadingPairs size stays 4 because no heading is added. The last two cases must stay
  // untouched: one lists a sheet the workbook does not have, the other claims 5 worksheets with
  // only 2 titles.
  const Case cases[] = {
      {"Excel: worksheets, then a named range",
       props(heading("Worksheets", 2) + heading("Named Ranges", 1), 4,
             {"订单", "Other", "订单!Print_Area"}),
       props(heading("Worksheets", 3) + heading("Named Ranges", 1), 4,
             {"订单", "Other", "我的求购", "订单!Print_Area"})},
      {"WPS: the heading in Chinese", props(heading("工作表", 2), 2, {"订单", "Other"}),
       props(heading("工作表", 3), 2, {"订单", "Other", "我的求购"})},
      {"openpyxl: no titles",
       "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
       "extended-properties\"><Application>Microsoft Excel</Application><AppVersion>3.0"
       "</AppVersion></Properties>",
       ""},
      {"titles of other sheets than the workbook's", props(heading("Worksheets", 1), 2, {"Old"}),
       ""},
      {"a count beyond the titles", props(heading("Worksheets", 5), 2, {"订单", "Other"}), ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("t.xlsx");
    writeWithProperties(path, c.app);
    const auto before = testxlsx::readZip(path, true);
    {
      // The workbook is destroyed at the end of this block, before the saved package is read back
      // and the file removed.
      auto wb = workbook::openWorkbook(path);
      ASSERT_TRUE(wb.ok()) << wb.error().text;
      ASSERT_TRUE(workbook::addSheet(**wb, "我的求购").ok());
      ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
    }
    if (c.expected.empty()) {
      // If the saved package had lost the part, operator[] would give an empty entry, which
      // differs from the original and fails the check.
      EXPECT_EQ(testxlsx::readZip(path, true)["docProps/app.xml"], before.at("docProps/app.xml"));
    } else {
      // The declaration line aside, the part is the one Excel writes with the title added.
      std::string app = testxlsx::readZip(path)["docProps/app.xml"];
      // Both sides are cut at the root element, so everything after the declaration is compared,
      // AppVersion behind the titles included.
      const std::string expected = c.expected.substr(c.expected.find("<Properties"));
      EXPECT_EQ(app.substr(app.find("<Properties")), expected);
    }
    // The cases share one directory and one file name, so each starts without the file of the case
    // before.
    std::filesystem::remove(path);
  }
}

TEST(XlsxSheetTitles, NumberCellsAreNumbersAndAWrongNumberLeavesTheSheetAsItWas) {
  ScratchDir dir;
  const std::string path = dir.file("t.xlsx");
  testxlsx::writeBook(path, testxlsx::simpleBook("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"));
  {
    auto wb = workbook::openWorkbook(path);
    ASSERT_TRUE(wb.ok()) << wb.error().text;
    ASSERT_TRUE(workbook::addSheet(**wb, "N").ok());
    // The flag beside each text says whether the cell is a number. "12" with false has to stay
    // text although it would pass as a number.
    const std::vector<std::vector<workbook::NewCell>> rows = {
        {{"物品", false}, {"单价", false}},
        {{"Case", false}, {"0.29", true}, {"-3", true}, {"1.5E3", true}, {"12", false}}};
    ASSERT_TRUE(workbook::replaceRowCells(**wb, "N", rows).ok());
    // Each wrong text breaks the number form in its own way: a comma, hexadecimal, no digit after
    // or before the point, an empty exponent, words, a leading space, a double sign. The loop runs
    // between the good write and the save, so a refused call that cleared or changed the sheet
    // would show in the output below.
    for (const char* wrong : {"1,5", "0x10", "1.", ".5", "1e", "inf", "NaN", " 1", "--1"}) {
      EXPECT_FALSE(workbook::replaceRowCells(**wb, "N", {{{wrong, true}}}).ok()) << wrong;
    }
    ASSERT_TRUE(workbook::saveWorkbook(**wb).status.ok());
  }
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  // Under -c the path is sys.argv[1]. Warnings are turned into exceptions, so a file openpyxl
  // merely warns about gives a nonzero exit status.
  spec.argv = {"/usr/bin/python3", "-c",
               "import sys, warnings\n"
               "warnings.simplefilter('error')\n"
               "import openpyxl\n"
               "sheet = openpyxl.load_workbook(sys.argv[1])['N']\n"
               "for row in sheet.iter_rows(values_only=True):\n"
               "    print(repr(list(row)))\n",
               path};
  testsupport::ProcessResult r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // openpyxl pads the two-cell first row with None to the width of the widest row, 5. Numbers
  // print without quotes, 1.5E3 as 1500.0, while the text '12' keeps them.
  EXPECT_EQ(r.out, "['物品', '单价', None, None, None]\n['Case', 0.29, -3, 1500.0, '12']\n");
}

}  // namespace
