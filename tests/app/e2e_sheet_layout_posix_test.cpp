// End to end: a workbook whose order sheet could be read in two ways (a second sheetData, a row
// out of order) stops the run when it opens, with the line naming the sheet, before any request
// to the market, the working folder byte for byte as it was; with the Linux executable and the
// Windows one under Wine.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "app/e2e_fixture.h"
#include "app/e2e_wine_fixture.h"
#include "workbook/xlsx_builder.h"

namespace e2e {
namespace {

const std::string ns = std::string("xmlns=\"") + testxlsx::mainNs + "\"";
const std::string rowsXml =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>单价</t></is></c><c r=\"B1\" "
    "t=\"inlineStr\"><is><t>数量</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>物品</t></is></c>"
    "</row><row r=\"2\"><c r=\"A2\"><v>0.5</v></c><c r=\"B2\"><v>1</v></c><c r=\"C2\" "
    "t=\"inlineStr\"><is><t>Fracture Case</t></is></c></row>";
const std::string row3 =
    "<row r=\"3\"><c r=\"A3\"><v>1.1</v></c><c r=\"B3\"><v>2</v></c><c r=\"C3\" "
    "t=\"inlineStr\"><is><t>Revolution Case</t></is></c></row>";

struct LayoutRun {
  const char* what;
  std::string sheetXml;
  const char* fault;
};

std::vector<LayoutRun> layoutRuns() {
  const std::string open = std::string(testxlsx::xmlDecl) + "<worksheet " + ns + ">";
  return {
      {"an empty sheetData before the views, the rows in a second one",
       open + "<sheetData/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>" +
           rowsXml + row3 + "</sheetData></worksheet>",
       "它有不止一个 sheetData"},
      {"a row out of order", open + "<sheetData>" + row3 + rowsXml + "</sheetData></worksheet>",
       "第 1 行排在第 3 行之后"},
  };
}

// Every file of the folder `dir` with its bytes.
std::map<std::string, std::string> filesIn(const testsupport::ScratchDir& scratch,
                                           const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(scratch.file(dir))) {
    const std::string name = entry.path().filename().string();
    files[name] = scratch.read(dir + "/" + name);
  }
  return files;
}

// Each layout: the refusal and its advice, the prompt, no request, no file changed or added in
// work/, the run log's error event.
template <class Fixture>
class SheetLayoutRuns : public Fixture {
 protected:
  void refusedBeforeAnyOrder() {
    for (const LayoutRun& c : layoutRuns()) {
      SCOPED_TRACE(c.what);
      testxlsx::Book book;
      book.sheets.push_back({"订单", c.sheetXml, "", false});
      testxlsx::writeBook(this->dir_.file("work/配置表.xlsx"), book);
      fs::remove(this->dir_.file("bin/" + this->programName_ + ".log"));
      fs::remove(this->dir_.file("work/crash.log"));
      const std::map<std::string, std::string> before = filesIn(this->dir_, "work");

      testsupport::StandIn market(standInOptions());
      auto r = this->run(market);
      EXPECT_EQ(r.exitStatus, 0) << r.out;
      ASSERT_EQ(r.out.rfind("buyorders ", 0), 0u) << r.out;
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
                std::string("工作簿 配置表.xlsx 中的工作表“订单”：工作表结构异常，请用 Excel "
                            "打开后另存为再运行（") +
                    c.fault +
                    "）\n请用 Excel 或 WPS 打开 配置表.xlsx，另存为“Excel 工作簿 (*.xlsx)”后重新"
                    "运行\n" +
                    kPrompt);
      EXPECT_TRUE(market.marketRequests().empty());
      // Every run makes crash.log for its crash capture; nothing else is made or changed.
      std::map<std::string, std::string> after = filesIn(this->dir_, "work");
      after.erase("crash.log");
      EXPECT_EQ(after.size(), before.size());
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(after.count(name) == 1 && after.at(name) == bytes) << name << " changed";
      }
      const std::vector<std::string> messages = this->logMessages();
      EXPECT_NE(std::find(messages.begin(), messages.end(), "process excel error"), messages.end());
    }
  }

  virtual testsupport::StandInOptions standInOptions() { return {}; }
};

using SheetLayout = SheetLayoutRuns<EndToEnd>;

TEST_F(SheetLayout, ASheetReadTwoWaysStopsTheRunBeforeAnyOrder) {
  refusedBeforeAnyOrder();
}

class WineSheetLayout : public SheetLayoutRuns<WineEndToEnd> {
 protected:
  testsupport::StandInOptions standInOptions() override { return http11(); }
};

TEST_F(WineSheetLayout, ASheetReadTwoWaysStopsTheRunBeforeAnyOrder) {
  refusedBeforeAnyOrder();
}

}  // namespace
}  // namespace e2e
