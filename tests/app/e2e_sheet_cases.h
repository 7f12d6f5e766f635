#pragma once

// End to end against the stand-in market: the sheet 我的求购 that a run writes from the account's
// buy orders before its save, rewritten by the next run, left as it was when the read fails, and
// the user's other sheets kept as they were.
// The cases are registered for Linux and Wine in e2e_sheet_posix_test.cpp (e2e_case_runner.h).

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/e2e_market_fixture.h"
#include "workbook/xlsx_builder.h"

namespace e2e {

inline constexpr char kSheetTitle[] = "我的求购";
inline constexpr char kSheetHeader[] =
    R"(["物品", "单价（美元）", "数量", "剩余", "已购", "订单号", "读取时间"])";

class SheetCases : public MarketFixture {
 protected:
  // 配置表.xlsx with the order sheet `title` holding `rowsJson` and the user's sheet 备注.
  void writeTwoSheets(const std::string& title, const std::string& rowsJson) {
    dir_.write("rows.json", rowsJson);
    testsupport::ProcessSpec spec;
    spec.program = "/usr/bin/python3";
    spec.argv = {"python3", std::string(BUYORDERS_SOURCE_DIR) + "/tests/app/make_two_sheets.py",
                 dir_.file("work/配置表.xlsx"), title, dir_.file("rows.json")};
    auto r = testsupport::runProcess(spec);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // Every sheet as openpyxl reads it, by title, each row one JSON list; the titles in tab order.
  struct Sheets {
    std::vector<std::string> titles;
    std::map<std::string, std::vector<std::string>> rows;
  };
  Sheets readSheets() {
    testsupport::ProcessSpec spec;
    spec.program = "/usr/bin/python3";
    spec.argv = {"python3",
                 std::string(BUYORDERS_SOURCE_DIR) + "/tests/app/read_sheets_with_openpyxl.py",
                 dir_.file("work/配置表.xlsx")};
    auto r = testsupport::runProcess(spec);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Sheets sheets;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("== ", 0) == 0) {
        sheets.titles.push_back(line.substr(3));
      } else if (!sheets.titles.empty()) {
        sheets.rows[sheets.titles.back()].push_back(line);
      }
    }
    return sheets;
  }

  // The rows of 我的求购 with the time read, the same on every row, checked and masked as "…".
  std::vector<std::string> orderRows(const Sheets& sheets) {
    std::vector<std::string> rows;
    const auto found = sheets.rows.find(kSheetTitle);
    if (found == sheets.rows.end()) {
      return rows;
    }
    const std::regex time(R"re(, "(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"\]$)re");
    std::string seen;
    for (std::string row : found->second) {
      std::smatch m;
      if (std::regex_search(row, m, time)) {
        EXPECT_TRUE(seen.empty() || seen == m[1].str()) << row;
        seen = m[1].str();
        row.replace(m.position(1), m.length(1), "…");
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The parts of the workbook that hold the user's sheet 备注, as stored.
  std::map<std::string, std::string> notesParts() {
    std::map<std::string, std::string> parts;
    for (const auto& [name, raw] : testxlsx::readZip(dir_.file("work/配置表.xlsx"), true)) {
      if (name == "xl/worksheets/sheet2.xml" || name == "xl/styles.xml" ||
          name == "xl/theme/theme1.xml" || name == "docProps/core.xml") {
        parts[name] = raw;
      }
    }
    return parts;
  }

  std::size_t count(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
  }

  // A run writes the active orders of app 730 in the wallet's currency (the seeded ones and the
  // one it placed), in the market's order, after the last sheet; the next run, with other orders,
  // replaces them; a run whose read fails on both interfaces leaves the sheet as it was. Every
  // other sheet keeps its values and its part's bytes.
  void writtenRewrittenAndKept() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    const std::string seeded =
        R"("orders":[{"buy_orderid":"5417600001","hash_name":"Fracture Case","price":100,)"
        R"("quantity":5,"quantity_remaining":3},)"
        R"({"buy_orderid":"5417600002","hash_name":"Arcana","price":900,"quantity":1,"appid":570},)"
        R"({"buy_orderid":"5417600003","hash_name":"Euro Case","price":5,"quantity":1,)"
        R"("currency":3},)"
        R"({"buy_orderid":"5417600004","hash_name":"Done Case","price":5,"quantity":2,)"
        R"("quantity_remaining":0}])";
    market.script(model(R"({"requireLogin":false,"reset":1,)" + seeded + "}"));
    writeTwoSheets("订单", R"([[0.29, 4, "Revolution Case"]])");
    const Sheets before = readSheets();
    const auto notesBefore = notesParts();
    ASSERT_EQ(notesBefore.count("xl/worksheets/sheet2.xml"), 1u);

    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Revolution Case " + acceptedWith(kFirstOrderId) + "\n" +
                         "已把 2 个有效求购写入工作表“我的求购”\n" + kSummaryHead),
              std::string::npos)
        << r.out;
    Sheets after = readSheets();
    EXPECT_EQ(after.titles, (std::vector<std::string>{"订单", "备注", kSheetTitle}));
    EXPECT_EQ(orderRows(after),
              (std::vector<std::string>{kSheetHeader,
                                        R"(["Fracture Case", 1, 5, 3, 2, "5417600001", "…"])",
                                        std::string(R"(["Revolution Case", 0.29, 4, 4, 0, ")") +
                                            kFirstOrderId + R"(", "…"])"}));
    EXPECT_EQ(after.rows["备注"], before.rows.at("备注"));
    EXPECT_EQ(notesParts(), notesBefore);
    EXPECT_EQ(after.rows["订单"].at(1), lines({R"([0.29, 4, "Revolution Case", "下单成功", )",
                                               jsonText(acceptedWith(kFirstOrderId)), "]"}));
    std::vector<std::string> messages = logMessages();
    EXPECT_EQ(count(messages, "my orders sheet"), 1u);

    // Other orders now: the old rows are gone, the sheet stays where it is.
    market.script(
        model(R"({"requireLogin":false,"reset":2,"orders":[{"buy_orderid":"5417600009",)"
              R"("hash_name":"Snakebite Case","price":3,"quantity":10,"quantity_remaining":9}]})"));
    r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("已把 1 个有效求购写入工作表“我的求购”\n" + std::string(kSummaryHead)),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(orderRequests(market).size() == 1u) << "the row was ordered again";
    after = readSheets();
    EXPECT_EQ(after.titles, (std::vector<std::string>{"订单", "备注", kSheetTitle}));
    EXPECT_EQ(orderRows(after),
              (std::vector<std::string>{
                  kSheetHeader, R"(["Snakebite Case", 0.03, 10, 9, 1, "5417600009", "…"])"}));
    EXPECT_EQ(after.rows["备注"], before.rows.at("备注"));
    EXPECT_EQ(notesParts(), notesBefore);

    // Both interfaces fail: one line says so, and the sheet keeps what the last run wrote.
    const auto storedBefore = testxlsx::readZip(dir_.file("work/配置表.xlsx"), true);
    market.script(model(R"({"requireLogin":false,"reset":2,"queryApi":true,)"
                        R"("querySequence":[503],"listingsResult":500})"));
    r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::size_t failed = r.out.find("读取求购列表失败（");
    ASSERT_NE(failed, std::string::npos) << r.out;
    const std::size_t lineEnd = r.out.find('\n', failed);
    EXPECT_EQ(r.out.substr(lineEnd + 1, std::string(kSummaryHead).size()), kSummaryHead) << r.out;
    const std::string tail = "），工作表“我的求购”保持原样。";
    EXPECT_EQ(r.out.substr(lineEnd - tail.size(), tail.size()), tail) << r.out;
    EXPECT_EQ(r.out.find("已把 "), std::string::npos) << r.out;
    const Sheets kept = readSheets();
    EXPECT_EQ(kept.rows.at(kSheetTitle), after.rows.at(kSheetTitle));
    EXPECT_EQ(kept.titles, after.titles);
    for (const auto& [name, raw] : testxlsx::readZip(dir_.file("work/配置表.xlsx"), true)) {
      if (name.rfind("xl/worksheets/", 0) == 0 && name != "xl/worksheets/sheet1.xml") {
        EXPECT_EQ(raw, storedBefore.at(name)) << name;
      }
    }
    messages = logMessages();
    EXPECT_EQ(count(messages, "my orders sheet error"), 1u);
  }

  // An order sheet that is itself named 我的求购 is never replaced by the list: the row is ordered
  // and recorded there, one line says why the list was not written, and no sheet is added.
  void orderSheetNamedLikeTheList() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model(R"({"requireLogin":false})"));
    writeTwoSheets(kSheetTitle, R"([[0.29, 4, "Revolution Case"]])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("第一个工作表“我的求购”是下单用的表，求购列表没有写入：请把下单表放在最前"
                         "面并改用别的名字。\n" +
                         std::string(kSummaryHead)),
              std::string::npos)
        << r.out;
    const Sheets after = readSheets();
    EXPECT_EQ(after.titles, (std::vector<std::string>{kSheetTitle, "备注"}));
    EXPECT_EQ(cell(readWorkbook(), 0, 3), "下单成功");
    // The wallet and the order only: no read of the list.
    EXPECT_EQ(market.marketRequests().size(), 2u);
    EXPECT_EQ(orderRequests(market).size(), 1u);
  }
};

}  // namespace e2e
