// The program stopped at any moment, end to end on Linux: killed (SIGKILL) while requests are
// under way, while the workbook is saved, between rows; interrupted (SIGINT) during a pause or,
// twice, during a request. Each stop is followed by a normal rerun of the same workbook, which
// must find every result the stopped run knew, in the workbook or in the journal beside it.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "app/e2e_fixture.h"
#include "app/run.h"
#include "orders/journal/journal.h"
#include "orders/rows/listing_url.h"
#include "platform/interrupt.h"
#include "util/ascii.h"

namespace {

using namespace e2e;

const char kJournal[] = "work/配置表.xlsx.journal";
const char kRecovered[] = "从上次未保存的运行中恢复了 ";

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The item a logged order request names ("" for other requests).
std::string itemOf(const testsupport::LoggedRequest& request) {
  const std::string key = "market_hash_name=";
  std::string_view body = request.body;
  std::size_t at = body.rfind(key, 0) == 0 ? 0 : body.find("&" + key);
  if (at == std::string_view::npos) {
    return "";
  }
  body.remove_prefix(body.find('=', at) + 1);
  return orders::queryUnescape(body.substr(0, body.find('&'))).value_or("");
}

class KillEndToEnd : public EndToEnd {
 protected:
  // The names in work/ (the working folder), sorted.
  std::vector<std::string> workFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.file("work"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // What the working folder holds after a run that ended normally: no temporary file, no
  // journal, no recovery copy.
  void expectCleanWorkFolder() {
    std::vector<std::string> names = workFiles();
    names.erase(std::remove(names.begin(), names.end(), "crash.log"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.txt", "cookies.txt", "配置表.xlsx"}));
    EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
  }

  // Runs the program and sends `signal` the first time `when` returns true.
  testsupport::ProcessResult runUntil(const testsupport::StandIn& market, int signal,
                                      std::function<bool()> when) {
    testsupport::ProcessSpec spec = processSpec(market, "\n");
    spec.signalNumber = signal;
    spec.signalWhen = std::move(when);
    return testsupport::runProcess(spec);
  }
};

TEST_F(KillEndToEnd, AKilledRunLeavesItsResultsInTheJournalForTheRerun) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  // The second order never gets its reply before the kill.
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");

  // The first row's outcome is in the journal before the second request goes out.
  auto killed = runUntil(market, SIGKILL, [&market] { return orderRequests(market).size() >= 2; });
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);
  EXPECT_EQ(dir_.read("work/配置表.xlsx"), before);  // the run never reached its save
  const orders::JournalText journal = orders::parseJournal(dir_.read(kJournal));
  EXPECT_TRUE(journal.hasHeader);
  EXPECT_EQ(journal.workbook, "配置表.xlsx");
  ASSERT_EQ(journal.records.size(), 1u) << dir_.read(kJournal);
  EXPECT_EQ(journal.records[0].sheet, "订单");
  EXPECT_EQ(journal.records[0].row, 2);
  EXPECT_EQ(journal.records[0].item, "Fracture Case");
  EXPECT_EQ(journal.records[0].status, "下单成功");
  EXPECT_EQ(journal.records[0].result, kAccepted);

  market.script(
      lines({R"({"default":{"body":)", jsonText(R"({"success":1,"buy_orderid":"7"})"), "}}"}));
  auto r = run(market);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find(lines({kRecovered, "1 行结果\n", walletLines("1.10"), rowLine(1, 3),
                              "Fracture Case 已下单，程序将自动跳过\r\n", rowLine(2, 3)})),
            std::string::npos)
      << r.out;
  auto requests = orderRequests(market);
  ASSERT_EQ(requests.size(), 4u);  // the rerun sends the rows without a known outcome
  EXPECT_EQ(itemOf(requests[2]), "Revolution Case");
  EXPECT_EQ(itemOf(requests[3]), "Snakebite Case");
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", kAccepted}));
  EXPECT_EQ(rows[2][3], "下单成功");
  expectCleanWorkFolder();
}

TEST_F(KillEndToEnd, TheFirstInterruptEndsThePauseBeforeAnOrder) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(lines({R"({"default":{"body":)", jsonText(kAccepted), "}}"}));
  writeConfig("httpProxy: 0\ninterval: 30\n");
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"]])");
  const std::string before = dir_.read("work/配置表.xlsx");
  // The wallet read is the last request before the first row's pause of 30 s: once the market
  // has seen it (the interrupt handler was set up before it) and a moment more, the pause is on,
  // however slowly the program started.
  std::int64_t walletSeen = -1;
  auto r = runUntil(market, SIGINT, [&] {
    if (walletSeen < 0 && !market.marketRequests().empty()) {
      walletSeen = nowMs();
    }
    return walletSeen >= 0 && nowMs() - walletSeen > 1500;
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("第1行: Fracture Case 单价 0.29 × 5 = 1.45 美元\n" +
                       std::string(platform::firstInterruptNotice) +
                       "运行已中断，没有读取求购列表，工作表“我的求购”保持原样。\n" + kSummaryHead),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("未处理 2 行\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("用时 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n运行已中断"), std::string::npos) << r.out;
  EXPECT_TRUE(orderRequests(market).empty());  // a pause of 30 s would have ended in an order
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0.29", "5", "Fracture Case"}));
  EXPECT_FALSE(dir_.exists(kJournal));
}

TEST_F(KillEndToEnd, ASecondInterruptAbortsTheRequestAndTheRowIsSavedAsUnknown) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  // The second order's reply would come after 20 s: only the abort ends it sooner.
  market.script(lines({R"({"sequence":[{"body":)", jsonText(kAccepted),
                       R"(},{"delayMs":20000,"body":)", jsonText(kAccepted), "}]}"}));
  writeWorkbook(R"([[0.29, 5, "Fracture Case"], [0.5, 1, "Revolution Case"],
                    [0.6, 1, "Snakebite Case"]])");
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  std::int64_t firstAt = 0;
  spec.signalWhen = [&] {
    firstAt = nowMs();
    return orderRequests(market).size() >= 2;
  };
  spec.signalAgainWhen = [&] { return nowMs() - firstAt > 500; };
  auto r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_NE(r.out.find(std::string(orders::abortedResultText) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("运行已中断"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("正在处理第3行的数据"), std::string::npos) << r.out;
  EXPECT_EQ(orderRequests(market).size(), 2u);
  auto rows = readWorkbook();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"0.29", "5", "Fracture Case", "下单成功", kAccepted}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.5", "1", "Revolution Case", "下单失败",
                                               std::string(orders::abortedResultText)}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"0.6", "1", "Snakebite Case"}));
  expectCleanWorkFolder();  // saved: the journal went
}

TEST_F(KillEndToEnd, AnAbortedRowIsJournaledWhenTheWorkbookCannotBeSaved) {
  testsupport::StandIn market;
  ASSERT_EQ(market.failure(), "");
  market.script(R"({"sequence":[{"delayMs":20000,"body":"{}"}]})");
  writeWorkbook(R"([[0.5, 1, "Revolution Case"]])");
  testsupport::ProcessSpec spec = processSpec(market, "\n");
  std::int64_t firstAt = 0;
  spec.signalWhen = [&] {
    firstAt = nowMs();
    if (orderRequests(market).empty()) {
      return false;
    }
    // The workbook's name comes to stand for a folder: the save cannot replace it.
    fs::remove(dir_.file("work/配置表.xlsx"));
    fs::create_directory(dir_.file("work/配置表.xlsx"));
    dir_.write("work/配置表.xlsx/other.txt", "x");
    return true;
  };
  spec.signalAgainWhen = [&] { return nowMs() - firstAt > 500; };
  auto r = testsupport::runProcess(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_NE(r.out.find("结果已记在 配置表.xlsx.journal，下次运行时会先写回工作簿\n"),
            std::string::npos)
      << r.out;
  const orders::JournalText journal = orders::parseJournal(dir_.read(kJournal));
  ASSERT_EQ(journal.records.size(), 1u);
  EXPECT_EQ(journal.records[0].item, "Revolution Case");
  EXPECT_EQ(journal.records[0].status, "下单失败");
  EXPECT_EQ(journal.records[0].result, orders::abortedResultText);
}

// One stopped run of the random test: when the kill goes out.
struct KillPlan {
  enum class Mode { atTime, afterRequest, afterLastReply } mode = Mode::atTime;
  int request = 1;            // afterRequest: the n-th order request of the run
  std::int64_t offsetMs = 0;  // after the start, the request, or the last reply

  std::string describe() const {
    const char* names[] = {"at time", "after request", "after the last reply"};
    return std::string(names[static_cast<int>(mode)]) + " " + std::to_string(request) + " +" +
           std::to_string(offsetMs) + " ms";
  }
};

TEST_F(KillEndToEnd, KilledAtRandomMomentsNoKnownResultIsLostAndNoOrderIsRepeated) {
  constexpr int cycles = 20;
  constexpr int rowsPerCycle = 12;
  constexpr std::int64_t delayMs = 100;  // every reply of the market model
  constexpr std::int64_t marginMs = 50;  // a reply this long before the kill was handled
  const char* seedText = std::getenv("BUYORDERS_KILL_SEED");
  const unsigned seed =
      seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : std::random_device{}();
  SCOPED_TRACE("BUYORDERS_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const auto uniform = [&random](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };

  testsupport::StandInOptions options;
  options.lifetimeSeconds = 600;
  options.stateFile = dir_.file("market-state.json");
  testsupport::StandIn market(options);
  ASSERT_EQ(market.failure(), "");
  market.script(R"({"market":{"delayMs":)" + std::to_string(delayMs) + "}}");

  int kills = 0, recoveries = 0, unknownOutcomes = 0;
  // Each run: from just before it started to just after it ended, and when it was killed (0: it
  // ended by itself).
  struct Window {
    std::int64_t start = 0, end = 0, killedAt = 0;
  };
  std::vector<Window> windows;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // Fresh items for every cycle; column F makes the save take a little while.
    std::string rowsJson = "[";
    std::map<std::string, std::size_t> rowOfItem;
    for (int r = 1; r <= rowsPerCycle; ++r) {
      std::string item = "KillCase-" + util::twoDigits(cycle) + "-" + util::twoDigits(r);
      rowOfItem[item] = static_cast<std::size_t>(r - 1);
      std::string filler(16 * 1024, 'a');
      for (char& c : filler) {
        c = static_cast<char>('a' + uniform(0, 25));
      }
      rowsJson += (r == 1 ? "" : ",") + std::string("[") + std::to_string(r) + ".25, " +
                  std::to_string(1 + r % 3) + ", \"" + item + "\", null, null, \"" + filler + "\"]";
    }
    writeWorkbook(rowsJson + "]");
    const auto inCycle = [&](const std::string& item) { return rowOfItem.count(item) > 0; };

    // One stopped run, in every fourth cycle two (the second one stops while it recovers the
    // first one's journal, or soon after).
    for (int stop = 0; stop < (cycle % 4 == 0 ? 2 : 1); ++stop) {
      std::size_t pending = 0;
      for (const auto& row : readWorkbook()) {
        pending += row.size() > 3 && row[3] == "下单成功" ? 0 : 1;
      }
      KillPlan plan;
      if (stop == 1) {
        plan.offsetMs = uniform(0, 600);
      } else {
        plan.mode = static_cast<KillPlan::Mode>(cycle % 3);
        plan.request = static_cast<int>(uniform(1, static_cast<std::int64_t>(pending)));
        plan.offsetMs = plan.mode == KillPlan::Mode::atTime         ? uniform(0, 1600)
                        : plan.mode == KillPlan::Mode::afterRequest ? uniform(0, 2 * delayMs)
                                                                    : uniform(0, 40);
      }
      SCOPED_TRACE(plan.describe());
      const std::size_t seen = market.marketRequests().size();
      std::int64_t start = 0, killedAt = 0;
      const std::int64_t runStart = nowMs();
      auto killed = runUntil(market, SIGKILL, [&] {
        const std::int64_t now = nowMs();
        start = start == 0 ? now : start;
        std::int64_t due = start + plan.offsetMs;
        if (plan.mode != KillPlan::Mode::atTime) {
          auto requests = market.marketRequests();
          const std::size_t n = plan.mode == KillPlan::Mode::afterRequest
                                    ? static_cast<std::size_t>(plan.request)
                                    : pending;
          if (requests.size() < seen + n) {
            return false;
          }
          due = static_cast<std::int64_t>(requests[seen + n - 1].timeMs) + plan.offsetMs +
                (plan.mode == KillPlan::Mode::afterLastReply ? delayMs : 0);
        }
        if (now < due) {
          return false;
        }
        killedAt = now;
        return true;
      });
      if (killed.exitStatus == 128 + SIGKILL) {
        ++kills;
        windows.push_back({runStart, nowMs(), killedAt});
      } else {
        windows.push_back({runStart, nowMs(), 0});
        EXPECT_EQ(killed.exitStatus, 0) << killed.out;  // it ended before the kill was due
      }
      readWorkbook();  // opens whole after every kill (openpyxl fails the test otherwise)
    }

    // What the stopped runs left: the workbook as saved, and the journal of what it lacks.
    const auto beforeRerun = readWorkbook();
    const orders::JournalText journal = orders::parseJournal(dir_.read(kJournal));
    std::set<std::int64_t> lacking;
    for (const orders::JournalRecord& record : journal.records) {
      ASSERT_TRUE(inCycle(record.item)) << record.item;
      const auto& row = beforeRerun[static_cast<std::size_t>(record.row - 2)];
      if (row[3] != record.status || row[4] != record.result) {
        lacking.insert(record.row);
      }
    }

    const std::size_t seenBeforeRerun = market.marketRequests().size();
    const std::int64_t rerunStart = nowMs();
    auto r = run(market);
    windows.push_back({rerunStart, nowMs(), 0});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find(kPrompt), std::string::npos) << r.out;
    if (lacking.empty()) {
      EXPECT_EQ(r.out.find(kRecovered), std::string::npos) << r.out;
    } else {
      ++recoveries;
      // Before the first row: the rows recovered are then skipped.
      const std::size_t line =
          r.out.find(lines({kRecovered, std::to_string(lacking.size()), " 行结果\n"}));
      EXPECT_LT(line, r.out.find("正在处理第1行的数据")) << r.out;
    }
    expectCleanWorkFolder();

    const auto rows = readWorkbook();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(rowsPerCycle));
    for (const auto& row : rows) {
      ASSERT_GE(row.size(), 5u);
      EXPECT_TRUE(row[3] == "下单成功" || row[3] == "下单失败") << row[2] << " " << row[3];
    }
    const auto requests = market.marketRequests();
    std::map<int, const testsupport::LoggedRequest*> bySeq;
    for (const auto& request : requests) {
      bySeq[request.seq] = &request;
    }
    // A result the journal held is in the workbook, and its row was not sent again.
    for (const orders::JournalRecord& record : journal.records) {
      const auto& row = rows[static_cast<std::size_t>(record.row - 2)];
      if (record.status == "下单成功") {
        EXPECT_EQ(row[3], "下单成功") << record.item;
        EXPECT_EQ(row[4], record.result) << record.item;
        for (std::size_t i = seenBeforeRerun; i < requests.size(); ++i) {
          EXPECT_NE(itemOf(requests[i]), record.item) << "sent again after its journaled success";
        }
      }
    }
    // Every order the market created: once, and marked 下单成功 with its id. An order the run
    // knew of is never sent again.
    std::set<std::string> created;
    for (const testsupport::CreatedOrder& order : market.createdOrders()) {
      if (!inCycle(order.hashName)) {
        continue;
      }
      EXPECT_TRUE(created.insert(order.hashName).second) << order.hashName << " created twice";
      ASSERT_TRUE(bySeq.count(order.requestSeq));
      const auto sentAt = static_cast<std::int64_t>(bySeq[order.requestSeq]->timeMs);
      // The run knew the outcome when it ended by itself, when it sent another request after
      // this one (the next request goes out only once the journal holds this outcome), or when
      // the kill came well after the reply.
      // The run that sent it is the last one started before the market logged it: a request
      // that reached the market just before a kill may be logged after that run's end was taken.
      const auto window = std::find_if(windows.rbegin(), windows.rend(),
                                       [&](const Window& w) { return w.start <= sentAt; });
      ASSERT_NE(window, windows.rend()) << order.hashName;
      bool known = window->killedAt == 0 || window->killedAt > sentAt + delayMs + marginMs;
      for (const auto& request : requests) {
        known = known || (request.seq > order.requestSeq && request.timeMs <= window->end &&
                          !itemOf(request).empty());
      }
      const auto& row = rows[rowOfItem[order.hashName]];
      EXPECT_EQ(row[3], "下单成功") << order.hashName << " " << row[4];
      EXPECT_NE(row[4].find(order.buyOrderId), std::string::npos)
          << order.hashName << " " << row[4];
      if (known) {
        for (const auto& request : requests) {
          EXPECT_FALSE(request.seq > order.requestSeq && itemOf(request) == order.hashName)
              << order.hashName << " was accepted, then sent again";
        }
      } else {
        // Killed while its reply was on the way: the rerun sends the row again, the market
        // answers that the order exists, and the account's buy orders show it.
        ++unknownOutcomes;
      }
    }
    // Every row marked 下单成功 stands for an order the market created.
    for (const auto& [item, index] : rowOfItem) {
      if (rows[index][3] == "下单成功") {
        EXPECT_TRUE(created.count(item)) << item;
      }
    }
  }
  std::printf(
      "%d kills, %d reruns recovered results from the journal, %d orders whose run was killed "
      "before it knew them\n",
      kills, recoveries, unknownOutcomes);
  EXPECT_GE(kills, cycles / 2);
  EXPECT_GT(recoveries, 0);
}

}  // namespace
