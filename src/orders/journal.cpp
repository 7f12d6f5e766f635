/*
 * Keeps the results of a run in a file beside the workbook, one JSON object to a line, and puts
 * them back when a run ended before its save. While rows are done, recordRow turns an outcome into
 * a record and append writes and syncs it; saveWorkbookAndJournal removes the file after the
 * workbook was saved in place. At the next start recoverJournal reads the file, has parseJournal
 * split it into records and applyJournal write those that still fit their rows, then saves. The
 * Journal it returns may carry on with the same file, so its flags about the file must match what
 * is on disk.
 */
#include "orders/journal.h"

#include <charconv>
#include <map>
#include <set>
#include <utility>

#include "market/lenient_json.h"
#include "orders/report.h"
#include "orders/row_columns.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "util/ascii.h"
#include "util/runlog.h"
#include "util/utf8.h"

namespace orders {
namespace {

// Marks a file as a journal of this program. parseJournal compares the header with it, so a
// changed value makes journals already on disk unrecognised, and recoverJournal sets them aside.
constexpr std::string_view journalTag = "buyorders";
// The last row a sheet can have.
constexpr std::int64_t maxSheetRow = 1048576;

std::string nowText() {
  return util::formatRfc3339(platform::localNow());
}

// The first member of that name wins when a key is repeated. The pointer leads into `object` and
// is good no longer than it.
const market::JsonValue* memberOf(const market::JsonValue& object, std::string_view name) {
  for (const auto& [key, value] : object.members) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

// A missing member and one of another type both give nullopt, so an empty string means the member
// was there and empty.
std::optional<std::string> stringOf(const market::JsonValue& object, std::string_view name) {
  const market::JsonValue* value = memberOf(object, name);
  if (value == nullptr || value->kind != market::JsonValue::Kind::String) {
    return std::nullopt;
  }
  return value->text;
}

// The number's text must be used up to its end: "12" gives 12, while "12.5" stops at the point and
// is refused. The lower bound of 1 lets applyJournal subtract one without wrapping round.
std::optional<std::int64_t> rowOf(const market::JsonValue& object) {
  const market::JsonValue* value = memberOf(object, "row");
  if (value == nullptr || value->kind != market::JsonValue::Kind::Number) {
    return std::nullopt;
  }
  const std::string& text = value->text;
  std::int64_t row = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), row);
  if (ec != std::errc() || end != text.data() + text.size() || row < 1 || row > maxSheetRow) {
    return std::nullopt;
  }
  return row;
}

// A complete line read as one JSON object: the line must close the object itself.
std::optional<market::JsonValue> objectOf(std::string_view line) {
  line = util::trimAscii(line);
  if (line.empty() || line.front() != '{' || line.back() != '}') {
    return std::nullopt;
  }
  auto value = market::readLeadingValue(line);
  if (!value || value->kind != market::JsonValue::Kind::Object) {
    return std::nullopt;
  }
  return value;
}

// All six members are required, so a line lacking one is dropped whole and applyJournal never
// meets a half-filled record. Other members are ignored.
std::optional<JournalRecord> recordOf(const market::JsonValue& object) {
  auto sheet = stringOf(object, "sheet");
  auto row = rowOf(object);
  auto item = stringOf(object, "item");
  auto status = stringOf(object, "status");
  auto result = stringOf(object, "result");
  auto time = stringOf(object, "time");
  if (!sheet || !row || !item || !status || !result || !time) {
    return std::nullopt;
  }
  return JournalRecord{std::move(*sheet),  *row,
                       std::move(*item),   std::move(*status),
                       std::move(*result), std::move(*time)};
}

// Where a journal that is not applied is kept: "<path>.YYYYMMDD-HHMMSS", not naming a file.
std::string asidePathFor(const std::string& path) {
  const util::LocalTime t = platform::localNow();
  const std::string base = path + "." + std::to_string(t.year) + util::twoDigits(t.month) +
                           util::twoDigits(t.day) + "-" + util::twoDigits(t.hour) +
                           util::twoDigits(t.minute) + util::twoDigits(t.second);
  std::string candidate = base;
  // A name already taken within the same second gets "-2", then "-3", and so on up to "-99".
  for (int n = 2; platform::isRegularFile(candidate) && n < 100; ++n) {
    candidate = base + "-" + std::to_string(n);
  }
  return candidate;
}

// The system's reason in an error of a file operation ("write: <reason>").
std::string reasonOf(const util::Error& error) {
  // Cuts at the first ": ", so a reason that holds another one stays whole; a text without it is
  // returned as it is. append puts its own "write" or "sync" and the path in front.
  const std::size_t colon = error.text.find(": ");
  return colon == std::string::npos ? error.text : error.text.substr(colon + 2);
}

std::string describe(const JournalRecord& record) {
  return "工作表 " + record.sheet + " 第" + std::to_string(record.row) + "行 " + record.item + " " +
         record.status + " " + record.result;
}

// A row may hold fewer cells than the column asked for; the missing ones read as empty.
std::string cellOf(const std::vector<std::string>& cells, std::size_t column) {
  return column < cells.size() ? cells[column] : std::string();
}

void setCell(std::vector<std::string>& cells, std::size_t column, const std::string& text) {
  if (cells.size() <= column) {
    cells.resize(column + 1);
  }
  cells[column] = text;
}

}  // namespace

std::string journalPathFor(const std::string& workbookPath) {
  return workbookPath + ".journal";
}

// The kind decides, not the text: a row neither ordered nor refused leaves no record, and
// recordRow returns before it opens the file.
bool journaled(const RowOutcome& outcome) {
  return outcome.kind == OutcomeKind::ordered || outcome.kind == OutcomeKind::refused;
}

// An aborted request may still have reached the market, so its row must not read as a plain
// refusal. The kind stays refused, which keeps the row journaled; an order that went through
// before the abort is left as ordered.
RowOutcome settleAborted(RowOutcome outcome, bool aborted) {
  if (aborted && outcome.kind == OutcomeKind::refused) {
    outcome.result = std::string(abortedResultText);
    outcome.reason = "请求已中止，结果未知";
  }
  return outcome;
}

// parseJournal needs "journal" and "workbook" to accept this line as the header; "time" is not
// read back.
std::string journalHeaderLine(std::string_view workbookName, std::string_view time) {
  std::string line = "{\"journal\":";
  util::appendJsonString(line, journalTag);
  line += ",\"workbook\":";
  util::appendJsonString(line, workbookName);
  line += ",\"time\":";
  util::appendJsonString(line, time);
  return line + "}\n";
}

// The keys must stay those recordOf reads, and the row is written as a number because rowOf
// refuses a string. The line break at the end is what marks the record as whole.
std::string journalRecordLine(const JournalRecord& record) {
  std::string line = "{\"sheet\":";
  util::appendJsonString(line, record.sheet);
  line += ",\"row\":" + std::to_string(record.row) + ",\"item\":";
  util::appendJsonString(line, record.item);
  line += ",\"status\":";
  util::appendJsonString(line, record.status);
  line += ",\"result\":";
  util::appendJsonString(line, record.result);
  line += ",\"time\":";
  util::appendJsonString(line, record.time);
  return line + "}\n";
}

// A header, one good record and a third line without its line break give hasHeader, one record,
// passedOver raised by one and endsWithLineBreak false.
JournalText parseJournal(std::string_view text) {
  JournalText out;
  bool first = true;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // The last line was cut short (a write that a power loss stopped): passed over.
      out.endsWithLineBreak = false;
      ++out.passedOver;
      break;
    }
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const auto object = objectOf(line);
    // The first line alone is tried as the header. When it is none, it goes on to be tried as a
    // record, so records are still gathered from a file without a header; recoverJournal then
    // declines them by hasHeader.
    if (first) {
      first = false;
      auto tag = object ? stringOf(*object, "journal") : std::nullopt;
      auto workbook = object ? stringOf(*object, "workbook") : std::nullopt;
      if (tag == journalTag && workbook) {
        out.hasHeader = true;
        out.workbook = std::move(*workbook);
        continue;
      }
    }
    // A damaged line is counted and the reading goes on, so it does not cost the records after it.
    auto record = object ? recordOf(*object) : std::nullopt;
    if (record) {
      out.records.push_back(std::move(*record));
    } else {
      ++out.passedOver;
    }
  }
  return out;
}

// Takes the records in journal order and checks each against the cached cells as the earlier ones
// left them. For a row recorded twice the later record therefore wins, unless it would replace a
// placed order.
JournalApplied applyJournal(workbook::Workbook& book, const std::vector<JournalRecord>& records) {
  JournalApplied out;
  const std::vector<std::string> sheets = workbook::sheetList(book);
  std::map<std::string, std::vector<std::vector<std::string>>> rowsOf;  // read once per sheet
  // A set, so that two records of one row count as one changed row.
  std::set<std::pair<std::string, std::int64_t>> changed;
  const auto notApplied = [&out](const JournalRecord& record, const std::string& reason) {
    out.notApplied.push_back("未能写回上次运行的结果（" + reason + "）：" + describe(record));
  };

  for (const JournalRecord& record : records) {
    bool sheetExists = false;
    for (const std::string& name : sheets) {
      sheetExists = sheetExists || name == record.sheet;
    }
    if (!sheetExists) {
      notApplied(record, "工作簿中没有这个工作表");
      continue;
    }
    auto cached = rowsOf.find(record.sheet);
    if (cached == rowsOf.end()) {
      auto rows = workbook::readRows(book, record.sheet);
      // A failed read is not cached: the next record of this sheet tries again and gets its own
      // line in notApplied.
      if (!rows) {
        notApplied(record, rows.error().text);
        continue;
      }
      cached = rowsOf.emplace(record.sheet, std::move(*rows)).first;
    }
    std::vector<std::vector<std::string>>& rows = cached->second;
    // Records count rows from 1 and the vector from 0: row 5 is rows[4].
    const auto index = static_cast<std::size_t>(record.row - 1);
    const std::string item =
        index < rows.size() ? cellOf(rows[index], columns::item.index) : std::string();
    // The item shows whether the row is still the one recorded. The test for an empty item must
    // stay: a row past the end also reads as empty, and a record with an empty item would match it
    // and then index outside `rows`.
    if (item.empty() || item != record.item) {
      notApplied(record, item.empty() ? "C列现为空" : "C列现为 " + item);
      continue;
    }
    std::vector<std::string>& cells = rows[index];
    // A later refusal must not hide an order that was placed: with 下单成功 in the row, a record of
    // another status is reported instead of written.
    if (cellOf(cells, columns::status.index) == statusOrdered && record.status != statusOrdered) {
      notApplied(record, "该行已标记为" + std::string(statusOrdered));
      continue;
    }
    // Equal cells are neither written nor counted, so a journal whose results are all in the
    // workbook leaves rowsChanged at 0 and recoverJournal needs no save.
    if (cellOf(cells, columns::status.index) == record.status &&
        cellOf(cells, columns::result.index) == record.result) {
      continue;
    }
    util::Status written = workbook::setCellText(
        book, record.sheet, cellName(columns::status, record.row), record.status);
    if (written) {
      written = workbook::setCellText(book, record.sheet, cellName(columns::result, record.row),
                                      record.result);
    }
    if (!written) {
      notApplied(record, written.error().text);
      continue;
    }
    // The cache follows the workbook, so the next record of this row is compared with what was
    // just written. Refused then ordered applies both and counts one row; ordered then refused
    // keeps the order.
    setCell(cells, columns::status.index, record.status);
    setCell(cells, columns::result.index, record.result);
    changed.emplace(record.sheet, record.row);
  }
  out.rowsChanged = changed.size();
  return out;
}

// Touches no file: append opens it at the first record, so constructing a journal leaves nothing
// on disk.
Journal::Journal(std::string path, std::string workbookName, bool existing, bool endsWithLineBreak)
    : path_(std::move(path)),
      workbookName_(std::move(workbookName)),
      existing_(existing),
      endsWithLineBreak_(endsWithLineBreak) {}

// Success means the record was written and synced. The file is opened at the first call and kept
// open for the next ones.
util::Status Journal::append(const JournalRecord& record) {
  if (!file_.valid()) {
    util::Result<platform::File> opened = platform::openAppendShared(path_);
    if (!opened.ok()) {
      return opened.error();
    }
    file_ = platform::File(opened->release());
  }
  // One write per record, so that a record is either whole in the file or cut short at its end.
  std::string bytes;
  // A new file gets its header in the same write as its first record, and the header takes that
  // record's time.
  if (!existing_) {
    bytes = journalHeaderLine(workbookName_, record.time);
  } else if (!endsWithLineBreak_) {
    bytes = "\n";  // a line cut short before stays a line of its own
  }
  bytes += journalRecordLine(record);
  if (util::Status written = file_.write(bytes); !written) {
    return util::makeError("write " + path_ + ": " + reasonOf(written.error()));
  }
  // Set before the sync, because the bytes are in the file even if the sync fails; otherwise the
  // next append would write a second header.
  existing_ = true;
  endsWithLineBreak_ = true;
  if (util::Status synced = file_.sync(); !synced) {
    return util::makeError("sync " + path_ + ": " + reasonOf(synced.error()));
  }
  return {};
}

void Journal::recordRow(const std::string& sheet, std::size_t sheetRow,
                        const std::vector<workbook::CellValue>& cells, const RowOutcome& outcome) {
  if (!journaled(outcome)) {
    return;
  }
  // sheetRow must count from 1, since rowOf refuses 0 when the line is read back. The result is
  // cut to maxCellTextBytes so that it does not exceed a cell's limit when applied.
  JournalRecord record{sheet,
                       static_cast<std::int64_t>(sheetRow),
                       cellText(cells, columns::item),
                       outcome.status(),
                       std::string(util::cutUtf8(outcome.result, workbook::maxCellTextBytes)),
                       nowText()};
  util::Status appended = append(record);
  // The first failure is reported and later ones stay silent, though later rows still try to
  // append.
  if (!appended && !failureReported_) {
    failureReported_ = true;
    reportFailure("无法写入结果日志: " + appended.error().text, "journal write error");
  }
}

// The handle is closed before the file goes. The flags then return to those of a file not yet
// made, so a later append through this object starts a new one with a header.
void Journal::remove() {
  file_.close();
  platform::removeFile(path_);
  existing_ = false;
  endsWithLineBreak_ = true;
}

// The save comes first and the journal goes after it has succeeded; in the other order a failed
// save would leave the results nowhere on disk.
SaveOutcome saveWorkbookAndJournal(workbook::Workbook& book, const std::string& workbookPath,
                                   Journal& journal) {
  workbook::SaveResult saved = workbook::saveWorkbook(book);
  SaveOutcome out;
  if (!saved.status) {
    out.reason = saved.status.error().text;
    out.recoveryPath = saved.recoveryPath;
    reportSaveFailure(out.reason, workbookPath, saved.recoveryPath);
    // The file is there only if something was journaled, so the message is held back when no
    // journal would be found at the next run.
    if (platform::isRegularFile(journal.path())) {
      out.journalPath = journal.path();
      platform::writeStdout("结果已记在 " + journal.path() + "，下次运行时会先写回工作簿\n");
    }
    return out;
  }
  if (!saved.notice.empty()) {
    platform::writeStdout(saved.notice + "\n");
  }
  journal.remove();
  out.inPlace = true;
  return out;
}

Journal recoverJournal(workbook::Workbook& book, const std::string& workbookPath) {
  const std::string path = journalPathFor(workbookPath);
  const std::string name = platform::fileNameOf(workbookPath);
  if (!platform::isRegularFile(path)) {
    return Journal(path, name);
  }
  auto text = platform::readWholeFile(path);
  if (!text) {
    reportFailure("无法读取结果日志: " + text.error().text, "journal read error");
    // The file is taken as existing with an unfinished last line: a new record then starts with a
    // line break and no second header, and what the file held is kept.
    return Journal(path, name, true, false);
  }
  // An empty file falls in here too. Removing it lets the next append begin with a header.
  if (text->find('\n') == std::string::npos) {
    // Cut short at its first write: it holds no whole record.
    platform::removeFile(path);
    return Journal(path, name);
  }
  const JournalText journal = parseJournal(*text);
  // The file name is compared without its folder, so a workbook moved together with its journal
  // still matches. A journal that does not match is renamed, not deleted, as it may hold another
  // workbook's results.
  if (!journal.hasHeader || journal.workbook != name) {
    const std::string aside = asidePathFor(path);
    const std::string owner = journal.hasHeader ? "属于工作簿 " + journal.workbook : "无法识别";
    if (util::Status moved = platform::replaceFile(path, aside); !moved) {
      reportFailure("结果日志 " + path + " " + owner + "，未写回 " + name +
                        "，也无法改名: " + moved.error().text,
                    "journal set aside error");
      return Journal(path, name, true, journal.endsWithLineBreak);
    }
    reportFailure("结果日志 " + path + " " + owner + "，未写回 " + name + "，已改名为 " + aside,
                  "journal set aside");
    return Journal(path, name);
  }

  const JournalApplied applied = applyJournal(book, journal.records);
  for (const std::string& line : applied.notApplied) {
    reportFailure(line, "journal record not applied");
  }
  // Continues the same file: new records go after the old ones until a save succeeds.
  Journal next(path, name, true, journal.endsWithLineBreak);
  if (applied.rowsChanged == 0) {
    next.remove();  // the workbook holds these results already
    return next;
  }
  platform::writeStdout("从上次未保存的运行中恢复了 " + std::to_string(applied.rowsChanged) +
                        " 行结果\n");
  util::runLog()
      .info()
      .int64("rows", static_cast<std::int64_t>(applied.rowsChanged))
      .msg("journal recovered");
  // Saved before any new row is done. Success removes the file through `next`; failure is reported
  // inside the call and leaves the journal in place, so the returned outcome is not needed here.
  saveWorkbookAndJournal(book, workbookPath, next);
  return next;
}

}  // namespace orders
