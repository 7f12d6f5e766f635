#pragma once

// What the end-to-end runs of the user's inputs share, on Linux and under Wine: cookies.txt texts
// with login tokens, workbooks with formatted cells, and the lines the tool prints after an error
// that stops it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/e2e_fixture.h"
#include "support/base64url.h"

namespace e2e::inputs {

// The line after each stop, as the tool prints it.
inline const std::string cookieAdviceLine =
    "请在浏览器中登录 https://steamcommunity.com，在该网站的页面上用 Cookie-Editor 等扩展导出 "
    "cookies（JSON 或 Netscape 格式），保存为当前文件夹中的 cookies.txt 后重新运行\n";
inline const std::string missingConfigLine =
    "请把 config.txt 放在启动程序时所在的文件夹（与 配置表.xlsx 同一个文件夹）中；Windows "
    "可能把它保存成了 config.txt.txt，请检查完整的文件名\n";
inline const std::string doubleExtensionLine =
    "当前文件夹中有 config.txt.txt：Windows 隐藏了文件的扩展名，请把它改名为 config.txt "
    "后重新运行\n";
inline const std::string configSyntaxLine =
    "请检查 config.txt 的写法：每行一个“名称: 值”，冒号后要有一个空格，例如 interval: 3；"
    "改好后重新运行\n";
// After "无法创建运行日志 <path>".
inline const std::string runLogLine =
    "：请把程序放到一个可以写入的文件夹中（例如桌面上的新文件夹，"
    "不要直接在压缩包里运行）后重新运行\n";
inline const std::string crashLogLine =
    "无法在当前文件夹中创建 crash.log：请确认这个文件夹可以写入、其中没有名为 crash.log "
    "的文件夹，或把程序和文件移到其他文件夹后重新运行\n";
inline const std::string inUseLine =
    "请关闭打开 配置表.xlsx 的程序（Excel、WPS 等）后重新运行；如果文件或它所在的文件夹是只读的，"
    "请先取消只读\n";
inline const std::string unreadableLine =
    "请用 Excel 或 WPS 打开 配置表.xlsx，另存为“Excel 工作簿 (*.xlsx)”后重新运行\n";

// Cookie values no output may show.
inline const char sessionValue[] = "sessSecret4711";
inline const char loginAccount[] = "76561198000000001";

using testsupport::base64Url;

// A steamLoginSecure value whose token expires at `exp` (Unix seconds).
inline std::string loginValue(std::int64_t exp) {
  return std::string(loginAccount) + "%7C%7C" + base64Url(R"({"typ":"JWT","alg":"EdDSA"})") + "." +
         base64Url(R"({"iss":"r:0","sub":")" + std::string(loginAccount) +
                   R"(","aud":["web:community"],"exp":)" + std::to_string(exp) + "}") +
         ".bG9naW5TaWduYXR1cmVTZWNyZXQ";
}

inline std::int64_t inOneDay() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() +
         86400;
}

inline std::string jsonCookies(const std::string& login) {
  return R"([{"domain":".steamcommunity.com","name":"sessionid","value":")" +
         std::string(sessionValue) +
         R"(","path":"/"},{"domain":"steamcommunity.com","name":"steamLoginSecure","value":")" +
         login + R"(","path":"/","hostOnly":true,"httpOnly":true,"secure":true}])";
}

// ASCII text as UTF-16 little-endian with a byte-order mark, as some editors save it.
inline std::string utf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Writes 配置表.xlsx with openpyxl: a header row, then `rowsJson`, a list of rows whose cells are
// values or {"v": value, "fmt": number format}.
inline void writeFormattedWorkbook(const testsupport::ScratchDir& dir,
                                   const std::string& rowsJson) {
  dir.write("rows.json", rowsJson);
  const char script[] = R"(
import json, sys
from openpyxl import Workbook
book = Workbook()
sheet = book.active
sheet.title = "订单"
sheet.append(["单价", "数量", "物品", "状态", "结果"])
with open(sys.argv[2], encoding="utf-8") as f:
    rows = json.load(f)
for r, row in enumerate(rows, start=2):
    for c, cell in enumerate(row, start=1):
        if isinstance(cell, dict):
            sheet.cell(row=r, column=c, value=cell["v"]).number_format = cell["fmt"]
        else:
            sheet.cell(row=r, column=c, value=cell)
book.save(sys.argv[1])
)";
  testsupport::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.argv = {"python3", "-c", script, dir.file("work/配置表.xlsx"), dir.file("rows.json")};
  auto r = testsupport::runProcess(spec);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace e2e::inputs
