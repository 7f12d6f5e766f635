#pragma once

// End-to-end cases of what the console says along the way: a row hidden in the sheet, a network
// failure told once with one line on what to do by its cause, and a connection that is slow to
// be made, and a recovery copy whose results a later run wrote back, which that run says may go.
// The real program in a scratch folder against the stand-in market on 127.0.0.1; the
// Linux and the Wine runners share them.

#include <filesystem>
#include <string>
#include <vector>

#include "app/e2e_market_cases.h"
#include "support/silent_port.h"

namespace e2e {

// How many times `part` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class NoteCases : public MarketCases {
 protected:
  // A row the user hid in the spreadsheet is ordered like any other, and its line says it is
  // hidden; the rows around it say nothing of the kind.
  void hiddenRowIsSaid() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(model("{}"));
    writeWorkbook(R"([[0.29, 5, "Fracture Case"], [1.1, 2, "Revolution Case"],
                      [0.5, 1, "Snakebite Case"], {"hide": 3}])");
    auto r = run(market);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(rowLine(1, 3) + "第1行: Fracture Case"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("正在处理第2行的数据（表格第3行，共3行；这一行在表格中是隐藏的，照常处理）"
                         "\n第2行: Revolution Case"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(rowLine(3, 3) + "第3行: Snakebite Case"), std::string::npos) << r.out;
    EXPECT_EQ(occurrences(r.out, "隐藏"), 1u) << r.out;
    EXPECT_EQ(market.createdOrders().size(), 3u);
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(cell(rows, 1, 3), "下单成功");
  }

  // A request that cannot go out: the client's error is printed once, on the reply line, followed
  // by one Chinese line on what to do for its cause; column E and the summary give the reason.
  void networkFailureIsToldOnceWithAdvice() {
    struct Case {
      std::string label;
      std::string config;
      bool stopMarket;  // nothing listens on the market's port
      bool otherCa;     // the market's certificate is not trusted
      std::string advice;
    };
    const std::vector<Case> cases{
        // A currency named: without one the unreadable wallet stops the run first.
        {"the proxy refuses", "httpProxy: 1\ninterval: 0\ncurrency: 1\n", false, false,
         "网络错误，请求未发出：代理 http://127.0.0.1:1 拒绝连接，代理程序可能没有运行，或端口"
         "不对；请启动代理程序，并核对 config.txt 的 httpProxy 端口与代理程序中的端口一致。"},
        {"TLS is intercepted", "httpProxy: 0\ninterval: 0\ncurrency: 1\n", false, true,
         "网络错误，请求未发出：TLS 加密连接失败，可能是代理或杀毒软件拦截了 HTTPS 连接；请关闭"
         "杀毒软件的 HTTPS 扫描（或网页防护），或换一个代理。"},
        {"the market refuses, directly", "httpProxy: 0\ninterval: 0\ncurrency: 1\n", true, false,
         "网络错误，请求未发出：请检查网络连接后重新运行；直连（未使用代理）。"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      testsupport::StandIn market(standInOptions());
      testsupport::StandIn other(standInOptions());  // its CA signed nothing the market shows
      ASSERT_EQ(market.failure(), "");
      ASSERT_EQ(other.failure(), "");
      market.script(model("{}"));
      if (c.stopMarket) {
        market.stop();
      }
      writeConfig(c.config);
      writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
      auto r = run(market, "\n", {}, c.otherCa ? other.caFile() : "");
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      const std::string failure = "网络错误: Post \"https://steamcommunity.com/market/";
      EXPECT_EQ(occurrences(r.out, failure), 1u) << r.out;
      const std::size_t reply = r.out.find("Fracture Case " + failure);
      ASSERT_NE(reply, std::string::npos) << r.out;
      const std::size_t next = r.out.find('\n', reply) + 1;
      EXPECT_EQ(r.out.substr(next, r.out.find('\n', next) - next), c.advice) << r.out;
      EXPECT_NE(r.out.find("  表格第2行 Fracture Case：网络错误，请求未发出\n"), std::string::npos)
          << r.out;
      EXPECT_TRUE(market.createdOrders().empty());
      auto rows = readWorkbook();
      ASSERT_EQ(rows.size(), 1u);
      const std::string reason = "（网络错误，请求未发出）";
      const std::string result = cell(rows, 0, 4);
      EXPECT_EQ(result.rfind(failure, 0), 0u) << result;
      ASSERT_GE(result.size(), reason.size());
      EXPECT_EQ(result.substr(result.size() - reason.size()), reason) << result;
    }
  }

  // A market whose port takes the connection and never answers: after five seconds the console
  // says the tool is still connecting and how (directly), then the handshake's time limit ends
  // the request as a connection timeout, with its advice; the wallet's read before it waits the
  // same way and the run goes on without it.
  void slowConnectionIsSaid() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    testsupport::SilentPort silent;
    env_["BUYORDERS_TEST_CONNECT_TO"] =
        "steamcommunity.com:443:127.0.0.1:" + std::to_string(silent.port());
    writeConfig("httpProxy: 0\ninterval: 0\ncurrency: 1\n");  // else the wallet stops the run
    writeWorkbook(R"([[1.1, 2, "Fracture Case"]])");
    auto r = run(market);
    env_.erase("BUYORDERS_TEST_CONNECT_TO");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("第1行: Fracture Case 单价 1.10 × 2 = 2.20 美元\n仍在连接 "
                         "steamcommunity.com（已过 5 秒），直连（未使用代理）…\nFracture Case "
                         "网络错误: Post "),
              std::string::npos)
        << r.out;
    // Once for each request that waits: the wallet's read before the row, the order, and the
    // read for the sheet 我的求购 at the end.
    EXPECT_EQ(occurrences(r.out, "仍在连接"), 3u) << r.out;
    EXPECT_EQ(r.out.find("仍在连接"), r.out.find("\n仍在连接") + 1) << r.out;
    EXPECT_NE(r.out.find("\n网络错误，请求未发出：连接超时，Steam 社区可能被网络屏蔽；请使用代理"
                         "：在 config.txt 的 httpProxy 中填写代理的端口。\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(market.marketRequests().empty());
  }

  // A run whose save cannot replace the workbook (its name has come to stand for a folder while an
  // order was under way) keeps the results in a recovery copy and the journal. The next run, with
  // the workbook back, writes the journal's results into it and says the copy can be deleted; a
  // run after that says nothing of it.
  void recoveryCopyIsSaidToBeDeletable() {
    testsupport::StandIn market(standInOptions());
    ASSERT_EQ(market.failure(), "");
    market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted), "}]}"}));
    writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
    const std::string book = dir_.file("work/配置表.xlsx");
    fs::copy_file(book, dir_.file("original.xlsx"));
    auto first = run(market, "\n", [&] {
      if (!market.marketRequests().empty() && !fs::is_directory(book)) {
        fs::remove(book);
        fs::create_directory(book);
        dir_.write("work/配置表.xlsx/other.txt", "x");
      }
      return false;
    });
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    std::string copy;
    for (const auto& entry : fs::directory_iterator(dir_.file("work"))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("配置表.recovered-", 0) == 0) {
        copy = name;
      }
    }
    ASSERT_NE(copy, "") << first.out;
    ASSERT_TRUE(fs::exists(dir_.file("work/配置表.xlsx.journal"))) << first.out;

    fs::remove_all(book);
    fs::copy_file(dir_.file("original.xlsx"), book);
    auto second = run(market);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_NE(second.out.find("从上次未保存的运行中恢复了 1 行结果\n上次运行未能写入 配置表.xlsx "
                              "时另存的 " +
                              copy + " 中的结果已写回 配置表.xlsx，可以删除它\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(readWorkbook()[0][3], "下单成功");
    EXPECT_EQ(orderRequests(market).size(), 1u) << "the row is not ordered again";
    EXPECT_FALSE(fs::exists(dir_.file("work/配置表.xlsx.journal")));

    auto third = run(market);
    EXPECT_EQ(third.out.find("可以删除"), std::string::npos) << third.out;
  }
};

}  // namespace e2e
