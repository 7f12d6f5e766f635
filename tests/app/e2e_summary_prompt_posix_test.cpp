// The end of a run as a trader at a console sees it, end to end on Linux: every run that reached
// the rows stops at the exit prompt, an interrupted one too, with standard input left open as a
// console's is; Enter or a further Ctrl+C ends the wait; the last line says where the results are.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/e2e_fixture.h"
#include "app/e2e_live_run.h"

namespace {

using namespace e2e;

class RunEnd : public EndToEnd {
 protected:
  // A run of two rows whose first order is answered slowly, interrupted while it is in flight.
  std::unique_ptr<LiveRun> interruptedRun(testsupport::StandIn& market) {
    market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted),
                         R"(},{"body":)", jsonText(kAccepted), "}]}"}));
    writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
    auto live = std::make_unique<LiveRun>(processSpec(market, ""));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (orderRequests(market).empty() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    live->signal(SIGINT);
    return live;
  }
};

// After a single Ctrl+C the run saves, prints its summary and waits at the prompt; what ends the
// wait there: Enter, a second Ctrl+C, a SIGTERM, the end of input.
TEST_F(RunEnd, AnInterruptedRunWaitsAtThePromptUntilTheUserEndsIt) {
  struct Case {
    const char* label;
    std::function<void(LiveRun&)> end;
  };
  for (const Case& c : {
           Case{"Enter", [](LiveRun& r) { r.type("\n"); }},
           Case{"a second Ctrl+C", [](LiveRun& r) { r.signal(SIGINT); }},
           Case{"SIGTERM", [](LiveRun& r) { r.signal(SIGTERM); }},
           Case{"end of input", [](LiveRun& r) { r.closeInput(); }},
       }) {
    SCOPED_TRACE(c.label);
    testsupport::StandIn market;
    ASSERT_EQ(market.failure(), "");
    fs::remove_all(dir_.file("bin/" + programName_ + ".log"));
    auto live = interruptedRun(market);
    ASSERT_TRUE(live->readUntilEndsWith(kPrompt)) << live->output();
    EXPECT_NE(
        maskDuration(live->output())
            .find(lines({"结果已保存到 配置表.xlsx\n", "用时 …\n",
                         "运行已中断：不再下新的订单，已完成的行已保存到工作簿。\n", kPrompt})),
        std::string::npos)
        << live->output();
    EXPECT_FALSE(live->endedWithin(700)) << "the window must stay open at the prompt";
    c.end(*live);
    EXPECT_EQ(live->endedWithin(10000), std::optional<int>(0)) << live->output();
    EXPECT_TRUE(live->output().size() >= std::string(kPrompt).size() &&
                live->output().rfind(kPrompt) ==
                    live->output().size() - std::string(kPrompt).size())
        << "nothing is printed after the prompt: " << live->output();
    auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3], "下单成功");
    EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case"}));
  }
}

// A run that was not interrupted waits at the prompt as well, and a Ctrl+C there ends it.
TEST_F(RunEnd, ACtrlCAtThePromptOfAFinishedRunEndsIt) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"]])");
  LiveRun live(processSpec(market, ""));
  ASSERT_TRUE(live.readUntilEndsWith(kPrompt)) << live.output();
  EXPECT_NE(maskDuration(live.output()).find(std::string("用时 …\n") + kPrompt), std::string::npos)
      << live.output();
  EXPECT_FALSE(live.endedWithin(500));
  live.signal(SIGINT);
  EXPECT_EQ(live.endedWithin(10000), std::optional<int>(0)) << live.output();
  EXPECT_EQ(live.output().find("运行已中断"), std::string::npos) << live.output();
}

// Interrupted while the workbook's name has come to stand for a folder: the results went to a
// recovery copy, and the last line says so instead of claiming the workbook holds them.
TEST_F(RunEnd, AnInterruptedRunWhoseSaveFailedNamesTheRecoveryCopyLast) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"sequence":[{"delayMs":1500,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  LiveRun live(processSpec(market, ""));
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (orderRequests(market).empty() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::remove(dir_.file("work/配置表.xlsx"));
  fs::create_directory(dir_.file("work/配置表.xlsx"));
  dir_.write("work/配置表.xlsx/other.txt", "x");
  live.signal(SIGINT);
  ASSERT_TRUE(live.readUntilEndsWith(kPrompt)) << live.output();
  std::string recovered;
  for (const auto& entry : fs::directory_iterator(dir_.file("work"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("配置表.recovered-", 0) == 0) {
      recovered = name;
    }
  }
  ASSERT_NE(recovered, "") << live.output();
  EXPECT_NE(
      maskDuration(live.output())
          .find("用时 …\n运行已中断：不再下新的订单，已完成的行未能写入 配置表.xlsx，已另存为 " +
                recovered + "。\n" + kPrompt),
      std::string::npos)
      << live.output();
  EXPECT_EQ(live.output().find("已完成的行已保存到工作簿"), std::string::npos) << live.output();
  live.type("\n");
  EXPECT_EQ(live.endedWithin(10000), std::optional<int>(0));
}

}  // namespace
