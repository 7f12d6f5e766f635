// What the console says along the way, end to end on Linux (e2e_notes_cases.h), and a recovery
// copy whose results a later run wrote back, which that run says may go.
#include <chrono>
#include <thread>

#include "app/e2e_notes_cases.h"

namespace {

using namespace e2e;

class NoteRun : public NoteCases {};

TEST_F(NoteRun, HiddenRowIsSaidOnItsLine) {
  hiddenRowIsSaid();
}

TEST_F(NoteRun, NetworkFailureIsToldOnceWithAdviceByCause) {
  networkFailureIsToldOnceWithAdvice();
}

TEST_F(NoteRun, SlowConnectionIsSaidWithHowItConnects) {
  slowConnectionIsSaid();
}

// A run whose save cannot replace the workbook (its name has come to stand for a folder while an
// order was under way) keeps the results in a recovery copy and the journal. The next run, with
// the workbook back, writes the journal's results into it and says the copy can be deleted; a
// run after that says nothing of it.
TEST_F(NoteRun, RecoveryCopyWhoseResultsWereWrittenBackIsSaidToBeDeletable) {
  testsupport::StandIn market;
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

}  // namespace
