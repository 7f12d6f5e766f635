// A journal's records written back into the workbook through the row walk.

#include "orders/journal/journal_apply.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "orders/rows/row_columns.h"

namespace orders {
namespace {

// The columns a record names: A price, B quantity, C item, D status, E result.
constexpr std::size_t recordColumns = rowColumns;

std::string describe(const JournalRecord& record) {
  return "工作表 " + record.sheet + " 第" + std::to_string(record.row) + "行 " + record.item + " " +
         record.status + " " + record.result;
}

std::string cellOf(const std::vector<std::string>& cells, RowColumn column) {
  return column.index < cells.size() ? cells[column.index] : std::string();
}

// Why `record` does not fit the row whose columns A to E read `cells` ("" when it fits).
std::string misfit(const JournalRecord& record, const std::vector<std::string>& cells,
                   bool refilledSince) {
  const std::string item = cellOf(cells, columns::item);
  if (item.empty() || item != record.item) {
    return item.empty() ? "C列现为空" : "C列现为 " + item;
  }
  if (record.price && record.quantity) {
    if (cellOf(cells, columns::price) != *record.price ||
        cellOf(cells, columns::quantity) != *record.quantity) {
      return "单价或数量已改为 " + cellOf(cells, columns::price) + " × " +
             cellOf(cells, columns::quantity) + "，记录时为 " + *record.price + " × " +
             *record.quantity;
    }
  } else if (refilledSince) {
    return "记录中没有单价和数量，而工作簿在记录之后被修改过";
  }
  if (cellOf(cells, columns::status) == statusOrdered && record.status != statusOrdered) {
    return "该行已标记为" + std::string(statusOrdered);
  }
  return "";
}

}  // namespace

JournalApplied applyJournal(workbook::Workbook& book, const std::vector<JournalRecord>& records,
                            bool refilledSince) {
  // The records of each sheet by row, in the order the journal has them; each sheet is walked
  // once, in the order of its first record.
  std::vector<std::string> sheetOrder;
  std::map<std::string, std::map<std::size_t, std::vector<std::size_t>>> bySheet;
  const std::vector<std::string> sheets = workbook::sheetList(book);
  std::vector<std::pair<std::size_t, std::string>> notApplied;  // record index, line
  const auto refuse = [&](std::size_t index, const std::string& reason) {
    notApplied.emplace_back(
        index, "未能写回上次运行的结果（" + reason + "）：" + describe(records[index]));
  };
  for (std::size_t index = 0; index < records.size(); ++index) {
    const JournalRecord& record = records[index];
    if (std::find(sheets.begin(), sheets.end(), record.sheet) == sheets.end()) {
      refuse(index, "工作簿中没有这个工作表");
      continue;
    }
    auto [at, added] = bySheet.try_emplace(record.sheet);
    if (added) {
      sheetOrder.push_back(record.sheet);
    }
    at->second[static_cast<std::size_t>(record.row - 1)].push_back(index);
  }

  std::set<std::pair<std::string, std::int64_t>> changed;
  bool sheetUnreadable = false;
  for (const std::string& sheet : sheetOrder) {
    std::map<std::size_t, std::vector<std::size_t>>& rows = bySheet[sheet];
    // A row the walk reaches with records takes them in order, each against the cells as the
    // records before it left them.
    const auto applyRow = [&](std::size_t rowIndex, std::vector<std::string> cells) {
      auto found = rows.find(rowIndex);
      if (found == rows.end()) {
        return;
      }
      for (const std::size_t index : found->second) {
        const JournalRecord& record = records[index];
        if (const std::string reason = misfit(record, cells, refilledSince); !reason.empty()) {
          refuse(index, reason);
          continue;
        }
        if (cellOf(cells, columns::status) == record.status &&
            cellOf(cells, columns::result) == record.result) {
          continue;
        }
        util::Status written = workbook::setCellText(
            book, sheet, cellName(columns::status, record.row), record.status);
        if (written) {
          written = workbook::setCellText(book, sheet, cellName(columns::result, record.row),
                                          record.result);
        }
        if (!written) {
          refuse(index, written.error().text);
          continue;
        }
        cells.resize(std::max<std::size_t>(cells.size(), recordColumns));
        cells[columns::status.index] = record.status;
        cells[columns::result.index] = record.result;
        changed.emplace(sheet, record.row);
      }
      rows.erase(found);
    };
    util::Status walked = workbook::forEachRow(
        book, sheet, recordColumns,
        [&](std::size_t rowIndex, const std::vector<workbook::CellValue>& cells) {
          std::vector<std::string> texts;
          texts.reserve(cells.size());
          for (const workbook::CellValue& cell : cells) {
            texts.push_back(cell.text);
          }
          applyRow(rowIndex, std::move(texts));
          return !rows.empty();
        });
    sheetUnreadable = sheetUnreadable || (!walked && !rows.empty());
    for (const auto& [rowIndex, indices] : rows) {
      for (const std::size_t index : indices) {
        // Rows the walk did not reach are empty, or the sheet could not be read.
        refuse(index, walked ? std::string("C列现为空") : walked.error().text);
      }
    }
  }
  std::stable_sort(notApplied.begin(), notApplied.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  JournalApplied out;
  out.rowsChanged = changed.size();
  out.sheetUnreadable = sheetUnreadable;
  for (auto& [index, line] : notApplied) {
    out.notApplied.push_back(std::move(line));
  }
  return out;
}

}  // namespace orders
