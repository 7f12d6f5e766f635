// A journal that is there but cannot be read, on Linux: a folder, links, a pipe, a file above the
// cap, each in the journal's place beside a real workbook in a scratch directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "orders/journal/journal.h"
#include "orders/journal/journal_recovery.h"
#include "orders/texts/console_sink.h"
#include "support/scratch.h"
#include "workbook/xlsx_builder.h"

namespace {

// The lines go to the console and the process's run log, as in a run.
orders::ConsoleSink sink_;

using orders::JournalRecord;
using testsupport::ScratchDir;

const char kTime[] = "2023-03-01T09:30:00+08:00";

// With no records the result is the header line alone, which the case of the oversized file starts
// from.
std::string journalText(const std::string& workbook, const std::vector<JournalRecord>& records) {
  std::string text = orders::journalHeaderLine(workbook, kTime);
  for (const JournalRecord& record : records) {
    text += orders::journalRecordLine(record);
  }
  return text;
}

class RecoverUnreadableJournal : public testing::Test {
 protected:
  // The workbook has one order row, row 2 with "A" in column C. Its bytes are kept so that the
  // test can show that a refused recovery wrote nothing to it.
  void SetUp() override {
    testxlsx::writeBook(workbookPath_,
                        testxlsx::simpleBook("<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>A"
                                             "</t></is></c></row>"));
    original_ = dir_.read("orders.xlsx");
  }

  // The dot at the end of the prefix leaves out the journal itself, so only files named after it,
  // such as a copy moved aside, are listed.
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

  // Must be declared before workbookPath_, whose initializer calls it; members are initialized in
  // the order of declaration.
  ScratchDir dir_;
  std::string workbookPath_ = dir_.file("orders.xlsx");
  std::string original_;
};

// A journal that is there but cannot be read stops the run before any order, and stays as it
// is: never removed or replaced unread, never followed to a file outside the folder.
TEST_F(RecoverUnreadableJournal, AJournalThatCannotBeReadStopsTheRunAndStays) {
  struct Case {
    std::string what;
    // Puts the obstacle at the journal's path, given as the second argument.
    std::function<void(const ScratchDir&, const std::string&)> place;
    util::ErrorKind kind;
    std::string advice;
  };
  const std::string moveAway = "请把它移出这个文件夹后重新运行";
  const std::vector<Case> cases = {
      {"a folder",
       [](const ScratchDir&, const std::string& path) { std::filesystem::create_directory(path); },
       util::ErrorKind::notRegularFile, "它不是普通文件（而是文件夹、链接或设备）：" + moveAway},
      {"a link to /dev/zero",
       [](const ScratchDir&, const std::string& path) {
         // Reading this device never reaches an end, so following the link would hang or fill
         // memory.
         std::filesystem::create_symlink("/dev/zero", path);
       },
       util::ErrorKind::notRegularFile, "它不是普通文件（而是文件夹、链接或设备）：" + moveAway},
      {"a link to a whole journal elsewhere",
       [](const ScratchDir& dir, const std::string& path) {
         // The target is well formed and fits the workbook's row 2, so the refusal can only come
         // from the link and not from the content.
         dir.write("elsewhere",
                   journalText("orders.xlsx", {{"订单", 2, "A", "下单成功", "r", kTime}}));
         std::filesystem::create_symlink(dir.file("elsewhere"), path);
       },
       util::ErrorKind::notRegularFile, "它不是普通文件（而是文件夹、链接或设备）：" + moveAway},
      {"a dangling link",
       [](const ScratchDir& dir, const std::string& path) {
         std::filesystem::create_symlink(dir.file("nowhere/j"), path);
       },
       util::ErrorKind::notRegularFile, "它不是普通文件（而是文件夹、链接或设备）：" + moveAway},
      {"a pipe",
       [](const ScratchDir&, const std::string& path) {
         // Opening a pipe for reading normally waits for a writer, and here none ever comes, so
         // the kind of file has to be found out without such an open.
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       util::ErrorKind::notRegularFile, "它不是普通文件（而是文件夹、链接或设备）：" + moveAway},
      {"a file above the cap",
       [](const ScratchDir& dir, const std::string& path) {
         dir.write("orders.xlsx.journal", journalText("orders.xlsx", {}));
         // One byte over the limit. The file begins with a valid header and is filled up with zero
         // bytes, so its size alone sets it apart.
         std::filesystem::resize_file(path, orders::maxJournalBytes + 1);
       },
       util::ErrorKind::tooLarge, "它大于 64 MiB，不是本程序写的结果日志：" + moveAway},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.file("orders.xlsx.journal");
    c.place(dir_, path);
    // symlink_status looks at the link and not at its target, so a link, even a dangling one, can
    // be compared before and after.
    const auto type = std::filesystem::symlink_status(path).type();
    auto book = workbook::openWorkbook(workbookPath_);
    ASSERT_TRUE(book.ok());
    util::Result<orders::Journal> next = orders::recoverJournal(sink_, **book, workbookPath_);
    ASSERT_FALSE(next.ok()) << c.what;
    EXPECT_EQ(next.error().kind, c.kind) << c.what;
    // The text is checked at its head and its tail only; the reason between the brackets is left
    // open.
    const std::string head = "无法读取结果日志 " + path + "（";
    EXPECT_EQ(next.error().text.rfind(head, 0), 0u) << next.error().text;
    const std::string tail = "），本次没有下任何订单，以免同一行下单两次\n" + c.advice;
    // Keeps the subtraction below from wrapping around when the text is shorter than the tail.
    ASSERT_GE(next.error().text.size(), tail.size()) << next.error().text;
    EXPECT_EQ(next.error().text.substr(next.error().text.size() - tail.size()), tail)
        << next.error().text;
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << c.what << ": left as it was";
    EXPECT_EQ(dir_.read("orders.xlsx"), original_) << c.what;
    EXPECT_FALSE(dir_.exists("nowhere/j")) << c.what;
    // The journal was not renamed either, which the type check at its own path could miss if a new
    // one had taken its place.
    EXPECT_TRUE(asideFiles().empty()) << c.what;
    // Frees the path for the next case. For a link this removes the link and not what it points
    // to.
    std::filesystem::remove(path);
  }
}

}  // namespace
