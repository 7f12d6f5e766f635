// The journal of results: its lines, reading it back after a cut, appending, on real files in a
// scratch directory (applying it and the recovery: journal_recovery_test.cpp).
// The files have ASCII names, which the test's own file access reads the same way on Windows; the
// workbook's real name (配置表.xlsx) is shown in the end-to-end runs.

#include "orders/journal/journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "orders/journal/journal_apply.h"
#include "orders/journal/journal_recovery.h"
#include "orders/texts/console_sink.h"
#include "support/scratch.h"
#include "util/runlog.h"
#include "workbook/workbook_test_util.h"
#include "workbook/xlsx_builder.h"

namespace {

// The lines go to the console and the process's run log, as in a run.
orders::ConsoleSink sink_;

using orders::JournalRecord;
using testsupport::ScratchDir;
using testxlsx::Rows;

const char kTime[] = "2023-03-01T09:30:00+08:00";

std::vector<JournalRecord> oddRecords() {
  return {
      {"订单", 2, "AK-47 | Redline (Field-Tested)", "下单成功",
       R"({"success":1,"buy_orderid":"5417612345"})", kTime},
      {"Sheet \"1\"", 1048576, "back\\slash\ttab\nline", "下单失败", "", kTime},
      {"s", 7, "ends with }", "下单失败", "}\r\n{\"journal\":\"buyorders\"}", kTime},
      {"s", 8, "“我的求购”", "下单失败", std::string(orders::abortedResultText), kTime},
  };
}

std::string journalText(const std::string& workbook, const std::vector<JournalRecord>& records) {
  std::string text = orders::journalHeaderLine(workbook, kTime);
  for (const JournalRecord& record : records) {
    text += orders::journalRecordLine(record);
  }
  return text;
}

TEST(JournalLines, RecordsReadBackAsWritten) {
  const std::vector<JournalRecord> records = oddRecords();
  const std::string text = journalText("orders.xlsx", records);
  EXPECT_EQ(orders::journalRecordLine(records[0]),
            "{\"sheet\":\"订单\",\"row\":2,\"item\":\"AK-47 | Redline (Field-Tested)\","
            "\"status\":\"下单成功\",\"result\":\"{\\\"success\\\":1,\\\"buy_orderid\\\":"
            "\\\"5417612345\\\"}\",\"time\":\"2023-03-01T09:30:00+08:00\"}\n");
  const orders::JournalText read = orders::parseJournal(text);
  EXPECT_TRUE(read.hasHeader);
  EXPECT_EQ(read.workbook, "orders.xlsx");
  EXPECT_EQ(read.records, records);
  EXPECT_EQ(read.passedOver, 0u);
  EXPECT_TRUE(read.endsWithLineBreak);
}

TEST(JournalLines, PriceAndQuantityAreKeptWhenTheRecordHasThem) {
  const JournalRecord record{"订单", 2, "Case", "下单成功", "{}", kTime, "0.29", "1,000"};
  EXPECT_EQ(orders::journalRecordLine(record),
            "{\"sheet\":\"订单\",\"row\":2,\"item\":\"Case\",\"price\":\"0.29\","
            "\"quantity\":\"1,000\",\"status\":\"下单成功\",\"result\":\"{}\","
            "\"time\":\"2023-03-01T09:30:00+08:00\"}\n");
  const orders::JournalText read = orders::parseJournal(journalText("orders.xlsx", {record}));
  EXPECT_EQ(read.records, std::vector<JournalRecord>{record});
}

TEST(JournalLines, AJournalCutAtAnyByteKeepsExactlyItsWholeLines) {
  const std::vector<JournalRecord> records = oddRecords();
  const std::string text = journalText("orders.xlsx", records);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string_view part = std::string_view(text).substr(0, cut);
    std::size_t wholeLines = 0;
    for (char c : part) {
      wholeLines += c == '\n' ? 1 : 0;
    }
    const orders::JournalText read = orders::parseJournal(part);
    EXPECT_EQ(read.hasHeader, wholeLines >= 1) << cut;
    const std::size_t wholeRecords = wholeLines == 0 ? 0 : wholeLines - 1;
    ASSERT_EQ(read.records.size(), wholeRecords) << cut;
    EXPECT_TRUE(std::equal(read.records.begin(), read.records.end(), records.begin())) << cut;
    const bool clean = cut == 0 || part.back() == '\n';
    EXPECT_EQ(read.endsWithLineBreak, clean) << cut;
    EXPECT_EQ(read.passedOver, clean ? 0u : 1u) << cut;
  }
}

TEST(JournalLines, LinesThatAreNoWholeRecordArePassedOver) {
  const std::string header = orders::journalHeaderLine("orders.xlsx", kTime);
  const std::string good = orders::journalRecordLine({"s", 3, "i", "下单成功", "r", kTime});
  struct Case {
    std::string line;
    bool kept;
  };
  const std::vector<Case> cases = {
      {R"({"sheet":"s","row":3,"item":"i","status":"下单成功","result":"r","time":"t"})", true},
      {R"({"sheet":"s","row":3,"item":"i","status":"下单成功","result":"r"})", false},
      {R"({"sheet":"s","row":"3","item":"i","status":"下单成功","result":"r","time":"t"})", false},
      {R"({"sheet":"s","row":0,"item":"i","status":"下单成功","result":"r","time":"t"})", false},
      {R"({"sheet":"s","row":-1,"item":"i","status":"下单成功","result":"r","time":"t"})", false},
      {R"({"sheet":"s","row":3.0,"item":"i","status":"下单成功","result":"r","time":"t"})", false},
      {R"({"sheet":"s","row":1048577,"item":"i","status":"x","result":"r","time":"t"})", false},
      {R"({"sheet":"s","row":3,"item":"i","status":"下单成功","result":"r","time":"t"}x)", false},
      {R"({"sheet":"s","row":3,"item":"i","status":"下单成功","result":"r","time":"t")", false},
      {std::string(4, '\0'), false},
      {"", false},
      {"[1,2]", false},
      // Price and quantity: both texts, or neither.
      {R"({"sheet":"s","row":3,"item":"i","price":"1","quantity":"2","status":"x","result":"r","time":"t"})",
       true},
      {R"({"sheet":"s","row":3,"item":"i","price":"1","status":"x","result":"r","time":"t"})",
       false},
      {R"({"sheet":"s","row":3,"item":"i","quantity":"2","status":"x","result":"r","time":"t"})",
       false},
      {R"({"sheet":"s","row":3,"item":"i","price":1,"quantity":2,"status":"x","result":"r","time":"t"})",
       false},
      {R"({"sheet":"s","row":3,"item":"i","price":null,"quantity":null,"status":"x","result":"r","time":"t"})",
       false},
  };
  for (const Case& c : cases) {
    const orders::JournalText read = orders::parseJournal(header + c.line + "\n" + good);
    EXPECT_TRUE(read.hasHeader) << c.line;
    EXPECT_EQ(read.records.size(), c.kept ? 2u : 1u) << c.line;
    EXPECT_EQ(read.passedOver, c.kept ? 0u : 1u) << c.line;
    EXPECT_EQ(read.records.back().row, 3) << c.line;
  }

  // Without its header line a journal says so; records still read.
  const orders::JournalText headless = orders::parseJournal(good + good);
  EXPECT_FALSE(headless.hasHeader);
  EXPECT_EQ(headless.records.size(), 2u);
  EXPECT_EQ(orders::parseJournal(R"({"journal":"other","workbook":"a.xlsx"})"
                                 "\n")
                .hasHeader,
            false);
}

TEST(JournalLines, OnlyOutcomesOfRowsSentAreJournaled) {
  using orders::OutcomeKind;
  for (auto [kind, kept] :
       std::vector<std::pair<OutcomeKind, bool>>{{OutcomeKind::ordered, true},
                                                 {OutcomeKind::refused, true},
                                                 {OutcomeKind::rejected, false},
                                                 {OutcomeKind::alreadyOrdered, false},
                                                 {OutcomeKind::noItem, false},
                                                 {OutcomeKind::interrupted, false}}) {
    EXPECT_EQ(orders::journaled(orders::RowOutcome{kind, "r", "i"}), kept)
        << static_cast<int>(kind);
  }
}

TEST(JournalLines, AnAbortedRequestIsFailedWithAnUnknownResult) {
  using orders::OutcomeKind;
  using orders::RowOutcome;
  const RowOutcome refused{OutcomeKind::refused, "", "i"};
  const RowOutcome settled = orders::settleAborted(refused, true);
  EXPECT_EQ(settled.kind, OutcomeKind::refused);
  EXPECT_EQ(settled.status(), "下单失败");
  EXPECT_EQ(settled.result, "请求已中止，结果未知：请到网站“我的求购”中核对");
  EXPECT_EQ(orders::settleAborted(refused, false).result, "");
  // An order the market accepted before the abort stays accepted.
  const RowOutcome ordered{OutcomeKind::ordered, "{\"success\":1}", "i"};
  EXPECT_EQ(orders::settleAborted(ordered, true).result, "{\"success\":1}");
  const RowOutcome interrupted{OutcomeKind::interrupted, "", "i"};
  EXPECT_EQ(orders::settleAborted(interrupted, true).kind, OutcomeKind::interrupted);
}

TEST(Journal, AppendsTheHeaderOnceThenOneRecordPerRow) {
  ScratchDir dir;
  const std::string path = dir.file("orders.xlsx.journal");
  orders::Journal journal(path, "orders.xlsx");
  EXPECT_FALSE(dir.exists("orders.xlsx.journal"));  // created by the first record only
  const JournalRecord first{"订单", 2, "a", "下单成功", "ok", kTime};
  const JournalRecord second{"订单", 3, "b", "下单失败", "no", kTime};
  ASSERT_TRUE(journal.append(first).ok());
  EXPECT_EQ(dir.read("orders.xlsx.journal"),
            orders::journalHeaderLine("orders.xlsx", kTime) + orders::journalRecordLine(first));
  ASSERT_TRUE(journal.append(second).ok());
  EXPECT_EQ(dir.read("orders.xlsx.journal"), journalText("orders.xlsx", {first, second}));
  journal.remove();
  EXPECT_FALSE(dir.exists("orders.xlsx.journal"));
}

TEST(Journal, GoesOnAfterALineCutShort) {
  ScratchDir dir;
  const JournalRecord kept{"订单", 2, "a", "下单成功", "ok", kTime};
  const JournalRecord next{"订单", 3, "b", "下单失败", "no", kTime};
  const std::string before = journalText("orders.xlsx", {kept}) + "{\"sheet\":\"订单\",\"ro";
  dir.write("j", before);
  orders::Journal journal(dir.file("j"), "orders.xlsx", true, false);
  ASSERT_TRUE(journal.append(next).ok());
  EXPECT_EQ(dir.read("j"), before + "\n" + orders::journalRecordLine(next));
  const orders::JournalText read = orders::parseJournal(dir.read("j"));
  EXPECT_EQ(read.records, (std::vector<JournalRecord>{kept, next}));
  EXPECT_EQ(read.passedOver, 1u);
}

TEST(Journal, RecordRowKeepsRowsSentWithTheirCellTexts) {
  ScratchDir dir;
  orders::Journal journal(dir.file("j"), "orders.xlsx");
  using orders::OutcomeKind;
  const auto cellsOf = [](const std::vector<std::string>& texts) {
    std::vector<workbook::CellValue> cells;
    for (const std::string& text : texts) {
      cells.push_back({text, std::nullopt, false});
    }
    return cells;
  };
  const auto cells = cellsOf({"0.29", "5", "https://x/Case%20A", "old", "old reply"});
  journal.recordRow(sink_, "订单", 4, cells, {OutcomeKind::rejected, "bad price", "Case A"});
  journal.recordRow(sink_, "订单", 5, cells, {OutcomeKind::interrupted, "", "Case A"});
  EXPECT_FALSE(dir.exists("j"));
  const std::string huge(workbook::maxCellTextBytes + 10, 'x');
  journal.recordRow(sink_, "订单", 6, cells, {OutcomeKind::refused, huge, "Case A"});
  journal.recordRow(sink_, "订单", 7, cellsOf({"1", "2", "short"}),
                    {OutcomeKind::ordered, "{}", "short"});
  const orders::JournalText read = orders::parseJournal(dir.read("j"));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].row, 6);
  EXPECT_EQ(read.records[0].item, "https://x/Case%20A");
  EXPECT_EQ(read.records[0].status, "下单失败");
  EXPECT_EQ(read.records[0].price, "0.29");
  EXPECT_EQ(read.records[0].quantity, "5");
  EXPECT_EQ(read.records[0].result, huge.substr(0, workbook::maxCellTextBytes));
  EXPECT_EQ(read.records[1].row, 7);
  EXPECT_EQ(read.records[1].item, "short");
  EXPECT_EQ(read.records[1].status, "下单成功");
}

TEST(Journal, AFolderThatCannotHoldItGivesTheOpenError) {
  ScratchDir dir;
  orders::Journal journal(dir.file("missing/j"), "orders.xlsx");
  util::Status appended = journal.append({"s", 2, "a", "下单成功", "ok", kTime});
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().text.rfind("open " + dir.file("missing/j") + ": ", 0), 0u)
      << appended.error().text;
}

// A device is no journal (it might be /dev/full, or /dev/zero to read): it is refused as such.
// A row's record that cannot be written is reported once a run and returned, so that the run
// places no further order.
TEST(Journal, ADeviceIsNoJournalAndAFailedRecordIsReportedOnce) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  orders::Journal journal("/dev/full", "orders.xlsx");
  util::Status appended = journal.append({"s", 2, "a", "下单成功", "ok", kTime});
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().kind, util::ErrorKind::notRegularFile);
  EXPECT_EQ(appended.error().text, "open /dev/full: not a regular file");
  EXPECT_EQ(journal.open().error().kind, util::ErrorKind::notRegularFile);
  std::vector<std::string> log;
  util::runLog().setSink(util::RunLog::Sink{[&log](std::string_view line) {
                                              log.emplace_back(line);
                                              return util::Status{};
                                            },
                                            [] { return util::LocalTime{}; }, nullptr});
  EXPECT_FALSE(
      journal.recordRow(sink_, "s", 3, {}, {orders::OutcomeKind::ordered, "{}", "a"}).ok());
  EXPECT_FALSE(
      journal.recordRow(sink_, "s", 4, {}, {orders::OutcomeKind::ordered, "{}", "a"}).ok());
  EXPECT_TRUE(
      journal.recordRow(sink_, "s", 5, {}, {orders::OutcomeKind::rejected, "bad", "a"}).ok())
      << "a row not sent needs no record";
  util::runLog().setSink({});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"message\":\"journal write error\""), std::string::npos) << log[0];
}

// open() is the check before the first order: the file and its header are there and on disk;
// records follow without a second header; a journal kept from an earlier run gets no header.
TEST(Journal, OpenCreatesTheHeaderBeforeAnyRecord) {
  ScratchDir dir;
  orders::Journal journal(dir.file("j"), "orders.xlsx");
  ASSERT_TRUE(journal.open().ok());
  EXPECT_FALSE(journal.holdsRecords());
  const orders::JournalText header = orders::parseJournal(dir.read("j"));
  EXPECT_TRUE(header.hasHeader);
  EXPECT_TRUE(header.records.empty());
  const JournalRecord first{"订单", 2, "a", "下单成功", "ok", kTime, "0.29", "5"};
  ASSERT_TRUE(journal.append(first).ok());
  EXPECT_TRUE(journal.holdsRecords());
  const orders::JournalText read = orders::parseJournal(dir.read("j"));
  EXPECT_EQ(read.records, std::vector<JournalRecord>{first});
  EXPECT_EQ(read.passedOver, 0u);

  dir.write("k", journalText("orders.xlsx", {first}));
  orders::Journal kept(dir.file("k"), "orders.xlsx", true);
  ASSERT_TRUE(kept.open().ok());
  EXPECT_EQ(dir.read("k"), journalText("orders.xlsx", {first}));
}

}  // namespace
