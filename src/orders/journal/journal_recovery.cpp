// The journal at the start and the end of a run: recovery of a run that never saved, the save.

#include "orders/journal/journal_recovery.h"

#include <map>
#include <optional>
#include <utility>

#include "orders/journal/journal_apply.h"
#include "orders/rows/replace_intent.h"
#include "orders/rows/replaced_order.h"
#include "orders/texts/report.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "util/ascii.h"
#include "util/runlog.h"

namespace orders {
namespace {

// Where a journal that is not applied is kept: "<path>.YYYYMMDD-HHMMSS", not naming a file.
std::string asidePathFor(const std::string& path) {
  const util::LocalTime t = platform::localNow();
  const std::string base = path + "." + std::to_string(t.year) + util::twoDigits(t.month) +
                           util::twoDigits(t.day) + "-" + util::twoDigits(t.hour) +
                           util::twoDigits(t.minute) + util::twoDigits(t.second);
  std::string candidate = base;
  for (int n = 2; platform::isRegularFile(candidate) && n < 100; ++n) {
    candidate = base + "-" + std::to_string(n);
  }
  return candidate;
}

// Why a journal that is there cannot be read, and what to do about it.
util::Error unreadable(const std::string& path, const util::Error& error) {
  std::string advice;
  switch (error.kind) {
    case util::ErrorKind::tooLarge:
      advice = "它大于 " + std::to_string(maxJournalBytes / (1024 * 1024)) +
               " MiB，不是本程序写的结果日志：请把它移出这个文件夹后重新运行";
      break;
    case util::ErrorKind::notRegularFile:
      advice = "它不是普通文件（而是文件夹、链接或设备）：请把它移出这个文件夹后重新运行";
      break;
    default:
      advice =
          "请让运行本程序的用户可以读取它（或用上次运行本程序的用户运行）后重新运行；"
          "不要删除它，其中记有上次运行已下的订单";
      break;
  }
  return util::makeError(error.kind, "无法读取结果日志 " + path + "（" + error.text +
                                         "），本次没有下任何订单，以免同一行下单两次\n" + advice);
}

// Whether the workbook's file changed after the journal was last written (or that cannot be
// told): a row may have been filled anew since.
bool workbookChangedSince(const std::string& workbookPath, const std::string& journalPath) {
  const util::Result<std::int64_t> book = platform::modificationTime(workbookPath);
  const util::Result<std::int64_t> journal = platform::modificationTime(journalPath);
  return !book || !journal || *book > *journal;
}

// The recovery copies a journal names whose results the workbook now holds: each that is still
// there can go.
void mentionRecoveryCopies(LineSink& sink, const std::vector<std::string>& copies,
                           const std::string& name) {
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const std::string& copy = copies[i];
    bool again = false;
    for (std::size_t j = 0; j < i; ++j) {
      again = again || copies[j] == copy;
    }
    if (!again && platform::isRegularFile(copy)) {
      sink.write("上次运行未能写入 " + name + " 时另存的 " + copy + " 中的结果已写回 " + name +
                 "，可以删除它\n");
    }
  }
}

}  // namespace

std::string journalUnwritableText(const std::string& journalPath, const std::string& workbookPath,
                                  const util::Error& error) {
  std::string advice;
  switch (error.kind) {
    case util::ErrorKind::notRegularFile:
      advice = "它不是普通文件（而是文件夹、链接或设备）：请把它移出这个文件夹后重新运行";
      break;
    case util::ErrorKind::accessDenied:
      advice =
          "它不允许运行本程序的用户写入（可能属于另一个用户）：请让这个用户可以写入它后重新运行";
      break;
    case util::ErrorKind::noSpace:
      advice = "磁盘已满：请腾出空间后重新运行";
      break;
    default:
      advice = "请确认 " + workbookPath + " 所在的文件夹可以写入（不是只读的）后重新运行";
      break;
  }
  return "无法写入结果日志 " + journalPath + "（" + error.text +
         "），本次没有下任何订单：每一行的结果都要先记在这里，程序中途被关闭时才不会丢失\n" +
         advice;
}

SaveOutcome saveWorkbookAndJournal(LineSink& sink, workbook::Workbook& book,
                                   const std::string& workbookPath, Journal& journal) {
  workbook::SaveResult saved = workbook::saveWorkbook(book);
  SaveOutcome out;
  if (!saved.status) {
    out.reason = saved.status.error().text;
    out.recoveryPath = saved.recoveryPath;
    reportSaveFailure(sink, out.reason, workbookPath, saved.recoveryPath);
    if (journal.holdsRecords()) {
      out.journalPath = journal.path();
      if (!saved.recoveryPath.empty()) {
        // The next run that writes the journal back says the copy is no longer needed; without
        // this line it only goes unmentioned.
        journal.noteRecoveryCopy(saved.recoveryPath);
      }
      sink.write("结果已记在 " + journal.path() + "，下次运行时会先写回工作簿\n");
    } else {
      journal.remove();  // its header only
    }
    return out;
  }
  if (!saved.notice.empty()) {
    sink.write(saved.notice + "\n");
  }
  journal.remove();
  out.inPlace = true;
  return out;
}

util::Result<Journal> recoverJournal(LineSink& sink, workbook::Workbook& book,
                                     const std::string& workbookPath) {
  const std::string path = journalPathFor(workbookPath);
  const std::string name = platform::fileNameOf(workbookPath);
  JournalReader reader;
  util::Status read = platform::readOwnFileLines(path, maxJournalBytes,
                                                 [&reader](std::string_view line, bool whole) {
                                                   reader.addLine(line, whole);
                                                   return util::Status{};
                                                 });
  if (!read) {
    if (read.error().kind == util::ErrorKind::notFound) {
      return Journal(path, name);
    }
    return unreadable(path, read.error());
  }
  if (reader.text().wholeLines == 0) {
    // Empty, or cut short at its first write: it holds no whole record.
    platform::removeFile(path);
    return Journal(path, name);
  }
  const JournalText journal = reader.take();
  if (!journal.hasHeader || journal.workbook != name) {
    const std::string aside = asidePathFor(path);
    const std::string owner = journal.hasHeader ? "属于工作簿 " + journal.workbook : "无法识别";
    if (util::Status moved = platform::replaceFile(path, aside); !moved) {
      return util::makeError(moved.error().kind,
                             "结果日志 " + path + " " + owner + "，未写回 " + name +
                                 "，也无法改名（" + moved.error().text +
                                 "），本次没有下任何订单\n请把它移出这个文件夹后重新运行");
    }
    reportFailure(sink,
                  "结果日志 " + path + " " + owner + "，未写回 " + name + "，已改名为 " + aside,
                  "journal set aside");
    return Journal(path, name);
  }

  bool anyOfFirstFormat = false;
  for (const JournalRecord& record : journal.records) {
    anyOfFirstFormat = anyOfFirstFormat || !record.price || !record.quantity;
  }
  const bool refilledSince = anyOfFirstFormat && workbookChangedSince(workbookPath, path);
  const JournalApplied applied = applyJournal(book, journal.records, refilledSince);
  for (const std::string& line : applied.notApplied) {
    reportFailure(sink, line, "journal record not applied");
  }
  if (applied.sheetUnreadable) {
    // Kept for a run that can read the sheet; this one cannot order from it either.
    return util::makeError(
        util::ErrorKind::malformed,
        "结果日志 " + path + " 中的结果未能写回 " + name + "，本次没有下任何订单；结果日志已保留");
  }
  Journal next(path, name, true, journal.endsWithLineBreak);
  if (applied.rowsChanged == 0) {
    next.remove();  // the workbook holds these results already
    mentionRecoveryCopies(sink, journal.recoveryCopies, name);
    return next;
  }
  sink.write("从上次未保存的运行中恢复了 " + std::to_string(applied.rowsChanged) + " 行结果\n");
  // A row whose old order was cancelled to be replaced, its new order not yet placed.
  std::map<std::pair<std::string, std::int64_t>, const JournalRecord*> lastOfRow;
  for (const JournalRecord& record : journal.records) {
    lastOfRow[{record.sheet, record.row}] = &record;
  }
  for (const auto& [where, record] : lastOfRow) {
    if (record->status.empty()) {
      if (const std::optional<ReplacedOrder> replaced = readReplacedOrderNote(record->result)) {
        sink.write("表格第" + std::to_string(record->row) + "行 " + record->item +
                   "：上次运行已取消旧订单（buy_orderid=" + replaced->id + "，已买 " +
                   std::to_string(replaced->bought) +
                   " 个），新订单尚未下单，本次运行按剩余数量下单\n");
      }
    }
    if (const std::optional<ReplaceIntent> pending = readReplaceIntent(record->result)) {
      sink.write("表格第" + std::to_string(record->row) + "行 " + record->item +
                 "：上次运行取消旧订单（buy_orderid=" + pending->id +
                 "）的结果未知，本次运行先向市场核对它已买的数量\n");
    }
  }
  sink.log()
      .info()
      .int64("rows", static_cast<std::int64_t>(applied.rowsChanged))
      .msg("journal recovered");
  if (saveWorkbookAndJournal(sink, book, workbookPath, next).inPlace) {
    mentionRecoveryCopies(sink, journal.recoveryCopies, name);
  }
  return next;
}

}  // namespace orders
