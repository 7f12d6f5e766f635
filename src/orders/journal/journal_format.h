#pragma once

// The journal's file format. The file is JSON lines: a header
// {"journal":"buyorders","workbook":NAME,"time":T}, then one record per row
// {"sheet":S,"row":N,"item":C,"price":A,"quantity":B,"status":D,"result":E,"time":T}, and after a
// save that could not replace the workbook, {"recovery":PATH,"time":T} naming the copy that
// holds the results instead. Only lines
// ending in a line break count, so a line cut short by a power loss is passed over. Records
// written before price and quantity were kept have neither; they still read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/core/outcome.h"

namespace orders {

// Column E of a row whose request the user aborted (a second Ctrl+C) while it was under way.
inline constexpr std::string_view abortedResultText =
    "请求已中止，结果未知：请到网站“我的求购”中核对";

// The largest journal read. A record takes about half a kilobyte, so this holds well over a
// hundred thousand orders (days of ordering); a file above it is refused unread.
inline constexpr std::uint64_t maxJournalBytes = 64ull * 1024 * 1024;

// "<workbookPath>.journal".
std::string journalPathFor(const std::string& workbookPath);

// One row's result as the journal keeps it.
struct JournalRecord {
  std::string sheet;
  std::int64_t row = 0;  // the sheet's row number (1 is the header row)
  std::string item;      // column C as read before the order
  std::string status;    // column D as written
  std::string result;    // column E as written (at most workbook::maxCellTextBytes)
  std::string time;      // RFC 3339, when the outcome was known
  // Columns A and B as read before the order; absent in records of the first format.
  std::optional<std::string> price{};
  std::optional<std::string> quantity{};

  bool operator==(const JournalRecord&) const = default;
};

// Whether a row's outcome goes into the journal: the market was asked (ordered or refused).
// Rows not sent are left out; a rerun reaches the same outcome for them.
bool journaled(const RowOutcome& outcome);

// The outcome of a request the user aborted while it was under way (`aborted`): a refusal, whose
// reply may be missing or cut short, becomes 下单失败 with abortedResultText, as the market may
// or may not have placed the order. Any other outcome stays.
RowOutcome settleAborted(RowOutcome outcome, bool aborted);

// The header line (with its line break) naming the workbook's file name.
std::string journalHeaderLine(std::string_view workbookName, std::string_view time);
// A record's line (with its line break); price and quantity only when the record has them.
std::string journalRecordLine(const JournalRecord& record);

// The line (with its line break) naming a recovery copy at `path` that holds the results the
// journal holds.
std::string journalRecoveryLine(std::string_view path, std::string_view time);

// A journal's text as read.
struct JournalText {
  bool hasHeader = false;                     // the first line is a complete header
  std::string workbook;                       // the workbook the header names
  std::vector<JournalRecord> records;         // the complete records, in order
  std::vector<std::string> recoveryCopies{};  // the recovery copies named, in order
  std::size_t passedOver = 0;                 // lines that are no complete header or record
  bool endsWithLineBreak = true;              // empty, or its last byte is a line break
  std::size_t wholeLines = 0;                 // lines that ended in a line break
};

// Reads a journal line by line, as the file gives them.
class JournalReader {
 public:
  // One line without its line break; `whole` when a line break ended it (only the last line of a
  // file cut short lacks one, and is passed over).
  void addLine(std::string_view line, bool whole);
  const JournalText& text() const { return text_; }
  JournalText take() { return std::move(text_); }

 private:
  JournalText text_;
};

// A whole journal's text read at once (through JournalReader).
JournalText parseJournal(std::string_view text);

}  // namespace orders
