// Inputs made to exhaust the program, end to end: a cookies.txt nested a million deep or larger
// than any export, a workbook whose sheet inflates a thousandfold or declares entities. Each is
// refused with a line that says what is wrong, before any order, then the exit prompt; the files
// stay byte for byte as they were.

#include "app/e2e_fixture.h"
#include "app/e2e_inputs.h"
#include "workbook/xlsx_builder.h"

namespace {

using namespace e2e;

class Limits : public EndToEnd {
 protected:
  // Runs the program and checks what every refusal has in common: the prompt after `message`
  // (the lines after the banner), no request, no journal, cookies.txt and
  // the workbook unchanged.
  void expectRefused(const testsupport::StandIn& market, const std::string& message) {
    const std::string cookies = dir_.read("work/cookies.txt");
    const std::string book = dir_.read("work/配置表.xlsx");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(r.timedOut);
    const std::size_t at = r.out.find(message);
    EXPECT_NE(at, std::string::npos) << r.out;
    if (at != std::string::npos) {
      EXPECT_EQ(r.out.substr(at + message.size()), kPrompt) << r.out;
    }
    EXPECT_TRUE(market.marketRequests().empty());
    EXPECT_EQ(dir_.read("work/cookies.txt"), cookies);
    EXPECT_EQ(dir_.read("work/配置表.xlsx"), book);
    EXPECT_FALSE(dir_.exists("work/配置表.xlsx.journal"));
    EXPECT_EQ(dir_.read("work/crash.log"), "");
  }
};

TEST_F(Limits, CookieFilesBuiltToExhaustTheReaderAreRefused) {
  const std::string noLogin =
      "cookies.txt中缺少steamcommunity.com的登录cookie：steamLoginSecure、sessionid。"
      "文件中没有读到任何cookie（可用的格式：浏览器导出的JSON数组、Netscape格式的cookies.txt、"
      "“name=value; name2=value2”形式的Cookie头）。请登录https://steamcommunity.com后重新导出"
      "cookies\n";
  struct Case {
    std::string label;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"a million [", std::string(1'000'000, '['), noLogin + inputs::cookieAdviceLine},
      {"a million nested objects",
       [] {
         std::string text;
         for (int i = 0; i < 1'000'000; ++i) {
           text += "{\"a\":";
         }
         return text;
       }(),
       noLogin + inputs::cookieAdviceLine},
      {"larger than any export", "[" + std::string(17 << 20, ' ') + "]",
       "cookies.txt超过16 MiB，请检查是否选错了文件\n" + inputs::cookieAdviceLine},
  };
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir_.write("work/cookies.txt", c.bytes);
    expectRefused(market, c.message);
  }
}

TEST_F(Limits, WorkbooksBuiltToExhaustTheReaderAreRefusedBeforeAnyOrder) {
  const std::string sheetPart = "xl/worksheets/sheet1.xml";
  const std::string header =
      "<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>物品</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>0.29</v></c><c r=\"B2\"><v>5</v></c>"
      "<c r=\"C2\" t=\"inlineStr\"><is><t>Fracture Case</t></is></c></row>";
  const std::string saveAgain =
      "请用 Excel 或 WPS 打开 配置表.xlsx，另存为“Excel 工作簿 (*.xlsx)”后重新运行\n";
  struct Case {
    std::string label;
    testxlsx::Book book;
    std::string message;
  };
  testxlsx::Book bomb = testxlsx::simpleBook(header + std::string(64 << 20, ' '));
  testxlsx::Book entities = testxlsx::simpleBook(header);
  entities.sheets[0].xml =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
      "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
      entities.sheets[0].xml.substr(entities.sheets[0].xml.find("<worksheet"));
  const Case cases[] = {
      {"a sheet that inflates a thousandfold", bomb,
       "工作簿 配置表.xlsx 中的 " + sheetPart +
           " 解压后过大（超过 1 GiB 或压缩比超过 1000:1），已拒绝读取\n" + saveAgain},
      {"a sheet that declares entities", entities,
       "工作簿 配置表.xlsx 中的 " + sheetPart + " 含有 DOCTYPE 或实体声明，已拒绝读取\n" +
           saveAgain},
  };
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testxlsx::writeBook(dir_.file("work/配置表.xlsx"), c.book);
    expectRefused(market, c.message);
  }
}

}  // namespace
