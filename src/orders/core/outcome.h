#pragma once

// What handling one order row came to, and the texts written for it.

#include <cstdint>
#include <string>
#include <string_view>

namespace orders {

// Status texts written to column D.
inline constexpr std::string_view statusOrdered = "下单成功";
inline constexpr std::string_view statusFailed = "下单失败";
// The word the trader types into column D to have the row's order cancelled, and what the row
// reads once it is.
inline constexpr std::string_view statusCancel = "取消";
inline constexpr std::string_view statusCancelled = "已取消";

// Whether column D says an earlier run finished the row (ordered or cancelled it): later runs
// skip it.
inline bool isDoneStatus(std::string_view status) {
  return status == statusOrdered || status == statusCancelled;
}

enum class OutcomeKind {
  ordered,           // the market accepted the order
  refused,           // the market's reply did not accept it
  rejected,          // not sent: the row's values cannot make an order
  alreadyOrdered,    // not sent: an earlier run ordered this row
  noItem,            // not sent: the row names no item
  interrupted,       // not sent: the run was interrupted before the request
  cancelled,         // a 取消 row: its order was cancelled, or there was none
  cancelFailed,      // a 取消 row: the cancel could not be confirmed; D stays 取消
  alreadyCancelled,  // not sent: an earlier run cancelled this row
};

struct RowOutcome {
  OutcomeKind kind = OutcomeKind::noItem;
  std::string result;  // column E: the market's reply, or why the row was not sent
  std::string item;    // the item as the console names it
  // For a row that failed: a short Chinese reason for the run's summary ("" when `result`, a text
  // of the tool's own, says it already).
  std::string reason{};
  // The run ends after this row (the session is no longer valid, the market keeps limiting the
  // rate, the network keeps failing): later rows are left as they are.
  bool stopsRun = false;
  // The console showed the market's reply in `result` as it came: the row's end does not print
  // column E again.
  bool replyShown = false;
  // An ordered row: the total, in cents, of the order this run placed for it (0 when it placed
  // none, as when a replaced order had bought the row's whole quantity).
  std::int64_t placedCents = 0;
  // A rejected row whose column D holds a word the tool does not know: D keeps it as written, so
  // that no later run takes the row for one to order.
  bool keepsStatus = false;

  // The text for column D: statusOrdered, statusFailed, or empty for a row without an item.
  std::string status() const {
    switch (kind) {
      case OutcomeKind::ordered:
        return std::string(statusOrdered);
      case OutcomeKind::refused:
      case OutcomeKind::rejected:
        return std::string(statusFailed);
      case OutcomeKind::cancelled:
        return std::string(statusCancelled);
      case OutcomeKind::cancelFailed:
        return std::string(statusCancel);
      default:
        return {};
    }
  }
  // Whether columns D and E take status() and result: a row left alone keeps its cells.
  bool writesCells() const {
    return kind != OutcomeKind::alreadyOrdered && kind != OutcomeKind::interrupted &&
           kind != OutcomeKind::alreadyCancelled;
  }
  bool failed() const {
    return kind == OutcomeKind::refused || kind == OutcomeKind::rejected ||
           kind == OutcomeKind::cancelFailed;
  }
  // Not sent because an earlier run finished the row.
  bool skipped() const {
    return kind == OutcomeKind::alreadyOrdered || kind == OutcomeKind::alreadyCancelled;
  }
};

// Where a save left the results.
struct SaveOutcome {
  bool inPlace = false;        // the workbook itself holds them
  std::string reason{};        // why the workbook could not be saved in place
  std::string recoveryPath{};  // the copy that holds them instead ("" when none could be written)
  std::string journalPath{};   // the journal that still holds them ("" when there is none)
  bool untouched = false;      // nothing was written: the workbook was not saved, it is as it was
};

}  // namespace orders
