// The journal of results applied to a real workbook, and the recovery at the start of a run, on
// real files in a scratch directory.
// The files have ASCII names, which the test's own file access reads the same way on Windows; the
// workbook's real name (配置表.xlsx) is shown in the end-to-end runs.

#include "orders/journal/journal_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "orders/journal/journal.h"
#include "orders/journal/journal_apply.h"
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

std::string journalText(const std::string& workbook, const std::vector<JournalRecord>& records) {
  std::string text = orders::journalHeaderLine(workbook, kTime);
  for (const JournalRecord& record : records) {
    text += orders::journalRecordLine(record);
  }
  return text;
}

std::string textCell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string row(int n, const std::vector<std::string>& texts) {
  std::string out = "<row r=\"" + std::to_string(n) + "\">";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].empty()) {
      out += textCell(std::string(1, static_cast<char>('A' + i)) + std::to_string(n), texts[i]);
    }
  }
  return out + "</row>";
}

// 订单: a header row, then items A, B (already ordered), C. 其他: one row with item X.
void writeTwoSheetBook(const std::string& path) {
  testxlsx::Book book = testxlsx::simpleBook(
      row(1, {"单价", "数量", "物品", "状态", "结果"}) + row(2, {"1", "1", "A"}) +
      row(3, {"1", "1", "B", "下单成功", "old"}) + row(4, {"1", "1", "C"}));
  book.sheets.push_back({"其他", testxlsx::worksheet(row(2, {"", "", "X"})), "", false});
  testxlsx::writeBook(path, book);
}

Rows sheetRows(workbook::Workbook& book, const std::string& sheet) {
  auto rows = testxlsx::walkRows(book, sheet);
  EXPECT_TRUE(rows.ok());
  return rows ? *rows : Rows{};
}

TEST(ApplyJournal, WritesOnlyRecordsThatStillFitTheirRow) {
  ScratchDir dir;
  writeTwoSheetBook(dir.file("b.xlsx"));
  auto book = workbook::openWorkbook(dir.file("b.xlsx"));
  ASSERT_TRUE(book.ok());
  const std::vector<JournalRecord> records = {
      {"订单", 2, "A", "下单成功", "r1", kTime},
      {"订单", 3, "B", "下单失败", "r2", kTime},        // would undo 下单成功
      {"订单", 4, "changed", "下单成功", "r3", kTime},  // the row names another item now
      {"缺失", 2, "A", "下单成功", "r4", kTime},        // no such sheet
      {"其他", 2, "X", "下单失败", "r5", kTime},
      {"订单", 4, "C", "下单失败", "f", kTime},
      {"订单", 4, "C", "下单成功", "ok", kTime},   // the later record of a row wins
      {"订单", 3, "B", "下单成功", "old", kTime},  // what the row holds already
      {"订单", 9, "Z", "下单成功", "r9", kTime},   // beyond the last row
  };
  const orders::JournalApplied applied = orders::applyJournal(**book, records);
  EXPECT_EQ(applied.rowsChanged, 3u);
  EXPECT_EQ(applied.notApplied,
            (std::vector<std::string>{
                "未能写回上次运行的结果（该行已标记为下单成功）：工作表 订单 第3行 B 下单失败 r2",
                "未能写回上次运行的结果（C列现为 C）：工作表 订单 第4行 changed 下单成功 r3",
                "未能写回上次运行的结果（工作簿中没有这个工作表）：工作表 缺失 第2行 A 下单成功 r4",
                "未能写回上次运行的结果（C列现为空）：工作表 订单 第9行 Z 下单成功 r9"}));
  const Rows expected = {{"单价", "数量", "物品", "状态", "结果"},
                         {"1", "1", "A", "下单成功", "r1"},
                         {"1", "1", "B", "下单成功", "old"},
                         {"1", "1", "C", "下单成功", "ok"}};
  EXPECT_EQ(sheetRows(**book, "订单"), expected);
  EXPECT_EQ(sheetRows(**book, "其他"), (Rows{{}, {"", "", "X", "下单失败", "r5"}}));
  ASSERT_TRUE(workbook::saveWorkbook(**book).status.ok());
  EXPECT_EQ(testxlsx::readFirstSheet(dir.file("b.xlsx")), expected);
}

// Price and quantity decide with the item whether a record still belongs to its row: a row filled
// anew with the same item at another price or quantity is ordered again, not marked as ordered
// with the old reply. A record of the first format, without them, is applied only while the
// workbook has not changed since the journal was written.
TEST(ApplyJournal, PriceAndQuantityMustStillReadAsRecorded) {
  struct Case {
    JournalRecord record;
    bool refilledSince;
    std::string notApplied;  // "" when applied
  };
  const std::vector<Case> cases = {
      {{"订单", 2, "A", "下单成功", "r", kTime, "1", "1"}, false, ""},
      {{"订单", 2, "A", "下单成功", "r", kTime, "1", "1"}, true, ""},
      {{"订单", 2, "A", "下单成功", "r", kTime, "0.5", "1"},
       false,
       "未能写回上次运行的结果（单价或数量已改为 1 × 1，记录时为 0.5 × 1）：工作表 订单 第2行 A "
       "下单成功 r"},
      {{"订单", 2, "A", "下单成功", "r", kTime, "1", "3"},
       false,
       "未能写回上次运行的结果（单价或数量已改为 1 × 1，记录时为 1 × 3）：工作表 订单 第2行 A "
       "下单成功 r"},
      {{"订单", 2, "A", "下单成功", "r", kTime}, false, ""},
      {{"订单", 2, "A", "下单成功", "r", kTime},
       true,
       "未能写回上次运行的结果（记录中没有单价和数量，而工作簿在记录之后被修改过）：工作表 订单 "
       "第2行 A 下单成功 r"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeTwoSheetBook(dir.file("b.xlsx"));
    auto book = workbook::openWorkbook(dir.file("b.xlsx"));
    ASSERT_TRUE(book.ok());
    const orders::JournalApplied applied =
        orders::applyJournal(**book, {c.record}, c.refilledSince);
    const std::string what = orders::journalRecordLine(c.record);
    if (c.notApplied.empty()) {
      EXPECT_EQ(applied.rowsChanged, 1u) << what;
      EXPECT_TRUE(applied.notApplied.empty()) << what;
      EXPECT_EQ(sheetRows(**book, "订单")[1],
                (std::vector<std::string>{"1", "1", "A", "下单成功", "r"}))
          << what;
    } else {
      EXPECT_EQ(applied.rowsChanged, 0u) << what;
      EXPECT_EQ(applied.notApplied, std::vector<std::string>{c.notApplied}) << what;
      EXPECT_EQ(sheetRows(**book, "订单")[1], (std::vector<std::string>{"1", "1", "A"})) << what;
    }
  }
}

// A scratch folder with orders.xlsx (two sheets) and, optionally, its journal.
class RecoverJournal : public testing::Test {
 protected:
  void SetUp() override {
    writeTwoSheetBook(workbookPath_);
    original_ = dir_.read("orders.xlsx");
  }

  std::string recover(const std::string& journal) {
    if (!journal.empty()) {
      dir_.write("orders.xlsx.journal", journal);
    }
    auto book = workbook::openWorkbook(workbookPath_);
    EXPECT_TRUE(book.ok());
    util::Result<orders::Journal> next = orders::recoverJournal(sink_, **book, workbookPath_);
    EXPECT_TRUE(next.ok()) << next.error().text;
    EXPECT_EQ(next->path(), workbookPath_ + ".journal");
    return dir_.read("orders.xlsx");
  }

  std::vector<std::string> asideFiles() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("orders.xlsx.journal.", 0) == 0) {
        out.push_back(name);
      }
    }
    return out;
  }

  ScratchDir dir_;
  std::string workbookPath_ = dir_.file("orders.xlsx");
  std::string original_;
};

TEST_F(RecoverJournal, WithoutAJournalNothingChanges) {
  EXPECT_EQ(recover(""), original_);
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
}

TEST_F(RecoverJournal, AppliesSavesAndRemovesTheJournal) {
  recover(journalText("orders.xlsx", {{"订单", 2, "A", "下单成功", "r1", kTime},
                                      {"订单", 4, "C", "下单失败", "r3", kTime}}) +
          "{\"sheet\":\"订单\",\"row\":3,");  // cut short: passed over
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
  EXPECT_EQ(testxlsx::readFirstSheet(workbookPath_), (Rows{{"单价", "数量", "物品", "状态", "结果"},
                                                           {"1", "1", "A", "下单成功", "r1"},
                                                           {"1", "1", "B", "下单成功", "old"},
                                                           {"1", "1", "C", "下单失败", "r3"}}));
  EXPECT_FALSE(dir_.exists("orders.xlsx.saving.tmp"));
}

TEST_F(RecoverJournal, AJournalTheWorkbookHoldsAlreadyIsRemovedWithoutASave) {
  EXPECT_EQ(recover(journalText("orders.xlsx", {{"订单", 3, "B", "下单成功", "old", kTime}})),
            original_);
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
}

TEST_F(RecoverJournal, AJournalCutShortAtItsFirstWriteIsRemoved) {
  const std::string whole = journalText("orders.xlsx", {{"订单", 2, "A", "下单成功", "r", kTime}});
  EXPECT_EQ(recover(whole.substr(0, 30)), original_);
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
  EXPECT_TRUE(asideFiles().empty());
}

TEST_F(RecoverJournal, AJournalOfAnotherWorkbookOrWithoutHeaderIsSetAsideUnapplied) {
  for (const std::string& journal :
       {journalText("其他.xlsx", {{"订单", 2, "A", "下单成功", "r", kTime}}),
        orders::journalRecordLine({"订单", 2, "A", "下单成功", "r", kTime}) +
            orders::journalRecordLine({"订单", 4, "C", "下单成功", "r", kTime})}) {
    EXPECT_EQ(recover(journal), original_);
    EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
    const std::vector<std::string> aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(dir_.read(aside[0]), journal);
    std::filesystem::remove(dir_.file(aside[0]));
  }
}

TEST_F(RecoverJournal, AFailedSaveKeepsTheJournalAndTheRunAppendsToIt) {
  const JournalRecord first{"订单", 2, "A", "下单成功", "r1", kTime, "1", "1"};
  const std::string journal = journalText("orders.xlsx", {first}) + "{\"cut";
  dir_.write("orders.xlsx.journal", journal);
  auto book = workbook::openWorkbook(workbookPath_);
  ASSERT_TRUE(book.ok());
  // The workbook's name comes to stand for a folder with content: the save cannot replace it.
  std::filesystem::remove(workbookPath_);
  std::filesystem::create_directory(workbookPath_);
  dir_.write("orders.xlsx/other.txt", "x");
  util::Result<orders::Journal> next = orders::recoverJournal(sink_, **book, workbookPath_);
  ASSERT_TRUE(next.ok());
  std::string recovered;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("orders.recovered-", 0) == 0) {
      recovered = name;
    }
  }
  ASSERT_FALSE(recovered.empty());
  // The journal stays as it was, and names the recovery copy on a line of its own.
  const std::string kept = dir_.read("orders.xlsx.journal");
  EXPECT_EQ(kept.rfind(journal + "\n{\"recovery\":", 0), 0u) << kept;
  const std::vector<std::string> copies = orders::parseJournal(kept).recoveryCopies;
  ASSERT_EQ(copies.size(), 1u) << kept;
  EXPECT_TRUE(std::filesystem::equivalent(copies[0], dir_.file(recovered))) << copies[0];
  const JournalRecord second{"订单", 4, "C", "下单失败", "r3", kTime};
  ASSERT_TRUE(next->append(second).ok());
  EXPECT_EQ(orders::parseJournal(dir_.read("orders.xlsx.journal")).records,
            (std::vector<JournalRecord>{first, second}));
  // The recovery copy holds the recovered row.
  EXPECT_EQ(testxlsx::readFirstSheet(dir_.file(recovered))[1],
            (std::vector<std::string>{"1", "1", "A", "下单成功", "r1"}));
}

// A journal of the first format (no price and quantity) left behind, then the workbook saved
// again (refilled): its records are not applied, and the rows are ordered anew. While the
// workbook has not changed since, they are applied as before.
TEST_F(RecoverJournal, ARecordWithoutPriceAndQuantityNeedsAWorkbookUnchangedSince) {
  const std::string journal =
      journalText("orders.xlsx", {{"订单", 2, "A", "下单成功", "r1", kTime}});
  dir_.write("orders.xlsx.journal", journal);
  const auto journalTime = std::filesystem::last_write_time(dir_.file("orders.xlsx.journal"));
  std::filesystem::last_write_time(workbookPath_, journalTime + std::chrono::seconds(5));
  EXPECT_EQ(recover(""), original_);
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));

  dir_.write("orders.xlsx.journal", journal);
  std::filesystem::last_write_time(dir_.file("orders.xlsx.journal"),
                                   std::filesystem::last_write_time(workbookPath_));
  recover("");
  EXPECT_EQ(testxlsx::readFirstSheet(workbookPath_)[1],
            (std::vector<std::string>{"1", "1", "A", "下单成功", "r1"}));
}

// A journal whose records fit no row now (the workbook was filled anew at other prices) changes
// nothing and is removed once read; a record that fits is applied beside it.
TEST_F(RecoverJournal, OnlyRecordsWhoseRowStillReadsAsRecordedAreApplied) {
  recover(journalText("orders.xlsx", {{"订单", 2, "A", "下单成功", "r1", kTime, "0.3", "1"},
                                      {"订单", 4, "C", "下单失败", "r3", kTime, "1", "1"}}));
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
  EXPECT_EQ(testxlsx::readFirstSheet(workbookPath_), (Rows{{"单价", "数量", "物品", "状态", "结果"},
                                                           {"1", "1", "A"},
                                                           {"1", "1", "B", "下单成功", "old"},
                                                           {"1", "1", "C", "下单失败", "r3"}}));
}

// An empty journal, or one cut short inside its header, holds nothing: it is removed.
TEST_F(RecoverJournal, AnEmptyJournalIsRemoved) {
  dir_.write("orders.xlsx.journal", "");
  auto book = workbook::openWorkbook(workbookPath_);
  ASSERT_TRUE(book.ok());
  ASSERT_TRUE(orders::recoverJournal(sink_, **book, workbookPath_).ok());
  EXPECT_FALSE(dir_.exists("orders.xlsx.journal"));
}

}  // namespace
